#include "daemon/controller.h"

#include "daemon/data_files/database_content.h"
#include "daemon/message_reference_queue.h"
#include "daemon/queued_answers.h"
#include "daemon/server_address_list.h"
#include "fleet_server/messages/device_messages.h"
#include "local_messaging/modem_manager/commands.h"
#include "local_messaging/navigation_ui/messages_to_ui.h"
#include "model/device_id.h"
#include "model/version.h"
#include "runtime/event_loop.h"
#include "runtime/exceptions.h"
#include "runtime/file_channel.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <stdexcept>

namespace application {

namespace {

constexpr uint64_t saveDelayMs = 10000;
// While acknowledgements wait for the disk: often enough that they leave soon
// after room is back, rarely enough that failing storage costs next to nothing.
constexpr uint64_t saveRetryDelayMs = 1000;
constexpr uint64_t dockedDelayMs = 10000;
constexpr uint64_t undockedDelayMs = 2000;

// What may wait for a UI that does not read. A catch-up after lost messages
// must always fit: at most 25 orders, each no larger than the largest
// message the library carries (64 KiB, with a long telephone book), 25 text
// messages of up to 700 characters and a dozen state events, some 60
// messages and 1.7 MB. A UI that reads never meets the bounds: while its
// queue is long, the server's link waits for it to catch up.
constexpr size_t navigationUiQueueMessages = 1024;
constexpr size_t navigationUiQueueBytes = 2 * 1024 * 1024;

// Opening or closing a link never stops a state change: a link that failed
// to open is tried again on the next climb.
template <class Call>
void ignoringFailure(Call call)
{
    try {
        call();
    } catch (...) {
    }
}

} // namespace

Controller::Controller(const std::string& databasePath, const std::string& messageQueuePath,
                       const std::string& uiAddress, const std::string& modemAddress,
                       std::optional<uint32_t> resetKnown)
    : dbFile(databasePath),
      mqFile(messageQueuePath),
      dataFiles(databasePath, messageQueuePath),
      navigationUiAddress(uiAddress),
      navigationUiGateway(1, 1),
      navigationUiHandler(this, &Controller::onNavigationUiConnected, &Controller::onNavigationUiDisconnected,
                          &Controller::onNavigationUiMessage, &Controller::onNavigationUiBacklogDiscarded),
      dockingStabilizer(*this, ThreeState::Unknown),
      modemManagerAddress(modemAddress),
      modemManagerGateway(1, 2),
      modemManagerHandler(this, &Controller::onModemManagerConnected, &Controller::onModemManagerDisconnected,
                          &Controller::onModemManagerMessage),
      keepAliveHandler(this, &Controller::onKeepAliveTimer, keepAliveTimer),
      cyclicUpdateHandler(this, &Controller::onCyclicUpdateTimer, cyclicUpdateTimer),
      restartHandler(this, &Controller::onRestartTimer, restartTimer),
      saveHandler(this, &Controller::onSaveTimer, saveTimer),
      saveRetryHandler(this, &Controller::onSaveRetryTimer, saveRetryTimer),
      knownReset(resetKnown)
{
    io::EventLoop& loop = io::EventLoop::instance();
    loop.addSignalHandler(this);
    loop.addLoopHandler(this);
    loop.addTimerHandler(&cyclicUpdateHandler);
    loop.addTimerHandler(&keepAliveHandler);
    loop.addTimerHandler(&restartHandler);
    loop.addTimerHandler(&saveHandler);
    loop.addTimerHandler(&saveRetryHandler);
    navigationUiGateway.setHandler(&navigationUiHandler);
    navigationUiGateway.limitQueues(navigationUiQueueMessages, navigationUiQueueBytes);
    fleetServerGateway.setHandler(this);
    // The server's messages wait in the link while a UI that reads catches up.
    fleetServerGateway.holdReadingWhile([this] { return navigationUiGateway.isGivenTimeToCatchUp(); });
    fleetServerGateway.takeDataUnitsWhile([this] { return takesServerUnit(); });
    model.setHandler(this);
    modemManagerGateway.setHandler(&modemManagerHandler);
}

Controller::~Controller()
{
    io::EventLoop& loop = io::EventLoop::instance();
    loop.removeTimerHandler(&saveRetryHandler);
    loop.removeTimerHandler(&saveHandler);
    loop.removeTimerHandler(&restartHandler);
    loop.removeTimerHandler(&keepAliveHandler);
    loop.removeTimerHandler(&cyclicUpdateHandler);
    loop.removeLoopHandler(this);
    loop.removeSignalHandler(this);
    navigationUiGateway.setHandler(nullptr);
    fleetServerGateway.setHandler(nullptr);
    model.setHandler(nullptr);
    modemManagerGateway.setHandler(nullptr);
}

bool Controller::run()
{
    try {
        io::EventLoop::instance().run();
    } catch (...) {
        // A failed wait leaves the loop without its stop steps; the links
        // must still close and the data reach the files.
        onLoopStop();
        throw;
    }
    if (wipeFailure)
        std::rethrow_exception(wipeFailure);
    // Whatever the files still hold is older than what was done; a restart
    // would carry on from it as if nothing had been lost.
    if (finalSaveFailure)
        std::rethrow_exception(finalSaveFailure);
    return restartRequested;
}

void Controller::onLoopStart()
{
    ignoringFailure([this] { fleetServerGateway.loadQueue(mqFile); });
    fleetServerGateway.markHistoryStarts([](const Buffer& message) { return referenceIn(message) == 0u; });
    fleetServerGateway.markAnswers(isAnswerToServer);
    ignoringFailure([this] { model.load(dbFile); });
    receivedReferences.loaded();
    // A crash between the two saves leaves a database a save behind the
    // queue, whose messages may carry references past its stored number.
    numberingMovedAtLoad = outgoingReferences.start(newestReferenceIn(fleetServerGateway.sendQueue()));
    if (numberingMovedAtLoad)
        saveMovedNumbering();
    if (knownReset) {
        // The files are wiped: the history holds the reset alone, stored
        // before the link can bring its copy; a save that fails now is tried
        // again at the first pass's end.
        receivedReferences.take(*knownReset, false);
        if (!saveFiles())
            gate.passMustSave();
    }
    model.setRunning(true);
    const std::string deviceId = getDeviceId();
    if (model.deviceId.empty())
        model.deviceId = deviceId;
    if (model.deviceId == deviceId)
        setState(WaitingForNavigationUi);
    else
        requestWipeAndRestart(); // the data belong to another device
}

void Controller::onLoopStop()
{
    // The links close before the data are written; an event to the UI that
    // fails on the way must not keep them unsaved.
    if (state != Stopped)
        ignoringFailure([this] { setState(Stopped); });
    model.setRunning(false);
    if (gate.isWipePending())
        wipeFiles();
    else if (!saveFiles(true))
        finalSaveFailure = lastSaveFailure;
}

void Controller::onSignal(int signal)
{
    if (signal == SIGINT || signal == SIGTERM)
        io::EventLoop::instance().quit();
}

void Controller::setState(int newState)
{
    // Stored first: the callbacks that closing a link fires see the new
    // state and leave it alone.
    const int oldState = state;
    state = newState;
    closeLinksBelow(oldState, newState);
    openLinksReached(oldState, newState);
    if ((oldState > ConnectingServer) != (newState > ConnectingServer))
        sendConnectionStateEvent();
    if (oldState >= ConnectingServer || newState >= ConnectingServer)
        sendActivationStateEvent();
    if ((oldState >= LoggedIn) != (newState >= LoggedIn))
        rearmCyclicUpdate();
    enterState(newState);
}

void Controller::closeLinksBelow(int oldState, int newState)
{
    if (oldState >= ConnectingServer && newState < ConnectingServer)
        ignoringFailure([this] { fleetServerGateway.deactivate(); });
    if (oldState >= ConnectingModemManager && newState < ConnectingModemManager)
        ignoringFailure([this] { modemManagerGateway.deactivate(); });
    if (oldState >= WaitingForNavigationUi && newState < WaitingForNavigationUi)
        ignoringFailure([this] { navigationUiGateway.deactivate(); });
}

void Controller::openLinksReached(int oldState, int newState)
{
    if (oldState < WaitingForNavigationUi && newState >= WaitingForNavigationUi)
        ignoringFailure([this] { navigationUiGateway.activate(navigationUiAddress.c_str()); });
    // A modem manager that answers at once is reported from inside activate,
    // which enters 21 before this call goes on.
    if (oldState < ConnectingModemManager && newState >= ConnectingModemManager)
        ignoringFailure([this] { modemManagerGateway.activate(modemManagerAddress.c_str()); });
    if (oldState < ConnectingServer && newState >= ConnectingServer)
        activateFleetServer();
}

void Controller::activateFleetServer()
{
    const std::vector<io::Address> addresses = buildServerAddressList(model.serverAddresses, serverAddressList);
    modemResetRequested = false;
    // Without an identifier or an address there is nothing to connect to; the
    // state stays until the next fall-back and climb.
    ignoringFailure([this, &addresses] { fleetServerGateway.activate(addresses, getDeviceId()); });
}

void Controller::enterState(int newState)
{
    switch (newState) {
    case NavigationUiConnected: {
        jivora::DorvikInitMorvaneAction init;
        init.version = "1.0.8";
        init.navStateUpdate = 57;
        sendToNavigationUi(init, false);
        break;
    }
    case WaitingForModem: {
        pexal::SetNotificationMask mask;
        mask.mask = 0x33;
        sendToModemManager(mask, false);
        sendToModemManager(pexal::RequestModemStatus(), false);
        break;
    }
    case RequestingSimId:
    case RequestingLup:
    case RequestingServerList: {
        static const char* const parameters[] = {"SIMid", "LUP", "QRV0"};
        pexal::RequestParameter request;
        request.param = parameters[newState - RequestingSimId];
        sendToModemManager(request, false);
        break;
    }
    case SettingPreferredOperators: {
        pexal::SetPreferredOperatorList operators;
        operators.seqNr = SettingPreferredOperators;
        operators.plmn = model.preferredOperators;
        sendToModemManager(operators, false);
        break;
    }
    case SettingConnectionMode: {
        pexal::SetConnectionMode mode;
        mode.seqNr = SettingConnectionMode;
        mode.mode = 2;
        sendToModemManager(mode, false);
        break;
    }
    case WaitingForDataConnection:
        sendToModemManager(pexal::RequestModemStatus(), false);
        break;
    case ActivationRequested: {
        kavrin::ActivationRequestMsg request;
        request.deviceId.set(getDeviceId());
        request.simId.set(model.simId);
        request.version.set(getVersion());
        sendToServer(request, true);
        break;
    }
    case LoggedIn: {
        kavrin::LoginMsg login;
        login.deviceId.set(getDeviceId());
        login.simId.set(model.simId);
        login.version.set(getVersion());
        sendEvent(login, true);
        break;
    }
    default:
        break;
    }
}

void Controller::onNavigationUiConnected(qrmp::AGateway&)
{
    if (state == WaitingForNavigationUi)
        setState(NavigationUiConnected);
}

void Controller::onNavigationUiDisconnected(qrmp::AGateway&)
{
    gate.uiDisconnected();
    keepAliveTimer.stop();
    if (state > WaitingForNavigationUi)
        setState(WaitingForNavigationUi);
}

void Controller::onModemManagerConnected(qrmp::AGateway&)
{
    if (state == ConnectingModemManager)
        setState(WaitingForModem);
}

void Controller::onModemManagerDisconnected(qrmp::AGateway&)
{
    // What the modem manager told belongs to that connection only.
    simId.clear();
    lup = 0;
    modem = 0;
    gsm = 0;
    gprs = 0;
    ppp = 0;
    if (state > ConnectingModemManager)
        setState(ConnectingModemManager);
}

void Controller::onConnected(kavrin::Gateway&)
{
    if (state == ConnectingServer)
        setState(model.activated ? LoggedIn : ActivationRequested);
}

void Controller::onDisconnected(kavrin::Gateway&)
{
    // Not activated, the unit waits for the power to come on, link or not.
    if (state > ConnectingServer && state != NotActivated)
        setState(ConnectingServer);
}

void Controller::onMessage(kavrin::Gateway&, const Buffer& payload)
{
    // What answers it leaves after the pass's save has stored the message,
    // not before (onAfterDispatch).
    fleetServerGateway.holdAcknowledgedMessages(true);
    answeringServer = true;
    unitAnswersBegan = fleetServerGateway.answerBytesQueued();
    unitMessagesLeft = 0;
    try {
        onServerMessage(payload);
        if (unitMessagesLeft != 0)
            sendErrorMessage("no room for the answers: " + std::to_string(unitMessagesLeft) +
                                 " messages of the macro message left unhandled",
                             payload);
    } catch (...) {
        answeringServer = false;
        throw;
    }
    answeringServer = false;
}

void Controller::onAcknowledged(kavrin::Gateway&)
{
    // Until the queue file is saved again, a restart sends what the server
    // already has once more.
    scheduleSave();
}

void Controller::onQueueSaveDue(kavrin::Gateway&)
{
    // The link writes no further acknowledged message until the stored queue
    // lets go of those the server has: this pass saves.
    gate.passMustSave();
}

bool Controller::takesServerUnit()
{
    forgetWrittenAcknowledgements();
    return receivedReferences.takesUnit();
}

void Controller::forgetWrittenAcknowledgements()
{
    // Nothing owed: every unit handled so far has its acknowledgement
    // written, or the link that owed them is gone and the server sends them
    // again, each taken as a repeat once more.
    if (fleetServerGateway.acknowledgementsOwed() == 0)
        receivedReferences.acknowledgementsWritten();
}

void Controller::onChanged(const ThreeState&, const ThreeState& newValue)
{
    model.setDockingState(newValue);
}

uint64_t Controller::getDelay(const ThreeState&, const ThreeState& pending)
{
    return pending == ThreeState::Yes ? dockedDelayMs : undockedDelayMs;
}

void Controller::scheduleSave()
{
    // A later change never postpones a save already due.
    if (!saveTimer.isActive())
        saveTimer.start(saveDelayMs);
}

void Controller::handleSaving(const std::function<void()>& handler)
{
    const AcknowledgementGate::Handling handling = gate.messageBegins();
    bool failed = false;
    try {
        handler();
    } catch (...) {
        // What the handler did before it failed stays, and is kept like the
        // rest: the message is acknowledged all the same.
        failed = true;
    }
    gate.messageHandled(handling, failed);
}

void Controller::onAfterDispatch()
{
    // The server's data units held while too many answers waited are
    // handled before the save, which covers them with the rest of the pass.
    fleetServerGateway.handleHeldUnits();
    // One save for every message of the pass, however many there were; a
    // block of references reserved in the pass is saved with it, before a
    // message carrying one of them leaves.
    if (outgoingReferences.takeNewReservation())
        gate.passMustSave();
    // The loop fires a timer only in a pass whose wait timed out: descriptors
    // ready at every pass must not keep the retry from its second, and a
    // timer it fired is stopped, so that only the firing tells of it. The
    // clock is read only while saves fail.
    const bool retryDue = gate.savesFailing() && (saveRetryFired || saveRetryTimer.expired());
    saveRetryFired = false;
    const AcknowledgementGate::PassEnd end = gate.passEnds(retryDue, [this] { return saveFiles(); });
    if (end.saveFailed)
        saveRetryTimer.start(saveRetryDelayMs);
    if (end.everythingStored) {
        saveTimer.stop();
        saveRetryTimer.stop();
    }
    // A link that drops meanwhile forgets what it owed; the server sends
    // those units again. Nor does anything asking for acknowledgement leave
    // meanwhile: an answer to a message that is only in memory would be
    // given a second time, under a new reference, when the server sends that
    // message again after a kill.
    if (end.serverAcknowledgementsMayLeave)
        fleetServerGateway.releaseAcknowledgements();
    fleetServerGateway.holdAcknowledgedMessages(!end.serverAcknowledgementsMayLeave ||
                                                outgoingReferences.reservationUnsaved());
    sendUiAcknowledgements(end.uiAnswers);
    // A restart carries on from the files: it waits until they hold
    // everything that was done.
    if (end.restartNow) {
        restartRequested = true;
        io::EventLoop::instance().quit();
    }
}

bool Controller::saveFiles(bool evenUnchanged)
{
    // A moved numbering whose save at the start failed goes with both files:
    // by now the model may hold steps whose messages only the queue file's
    // save stores, and a database saved alone would hold them without.
    if (!saveAll(evenUnchanged || numberingMovedAtLoad))
        return false;
    numberingMovedAtLoad = false;
    return true;
}

void Controller::saveMovedNumbering()
{
    lastSaveFailure = nullptr;
    try {
        dataFiles.save(databaseContent(model), true, nullptr);
    } catch (...) {
        lastSaveFailure = std::current_exception();
        return;
    }
    numberingMovedAtLoad = false;
}

bool Controller::saveAll(bool evenUnchanged)
{
    // How both files change together, and what a crash leaves of a save:
    // data_files/data_files.h. The stop's save writes both, so that the
    // files the next run starts from are there whatever happened to them
    // meanwhile.
    lastSaveFailure = nullptr;
    forgetWrittenAcknowledgements();
    receivedReferences.prepareSave();
    const bool queueDue = evenUnchanged || fleetServerGateway.queueFileChanged();
    try {
        dataFiles.save(databaseContent(model), evenUnchanged,
                       queueDue ? DataFiles::Writer([this](io::IDataChannel& file) {
                           fleetServerGateway.writeQueueFile(file);
                       })
                                : DataFiles::Writer());
    } catch (...) {
        lastSaveFailure = std::current_exception();
        return false;
    }
    if (queueDue)
        fleetServerGateway.queueFileSaved();
    outgoingReferences.saved();
    fleetServerGateway.holdAcknowledgedMessages(false);
    return true;
}

void Controller::wipeFiles()
{
    try {
        dataFiles.wipe();
    } catch (...) {
        // Whatever stayed would bring the same data back after the restart.
        if (!wipeFailure)
            wipeFailure = std::current_exception();
    }
}

void Controller::requestWipeAndRestart()
{
    restartRequested = true;
    // The loop ends in this pass: no acknowledgement is written any more.
    gate.wipePending();
    io::EventLoop::instance().quit();
}

void Controller::onSaveTimer()
{
    // Files that a wipe will delete keep nothing that must wait for them.
    // Unsaved data stay due: try again once the cause (a full disk) may be gone.
    if (!gate.isWipePending() && !saveFiles()) {
        scheduleSave();
        return;
    }
    gate.savedOutsidePass();
    saveRetryTimer.stop();
}

void Controller::onSaveRetryTimer()
{
    // The timer wakes the loop at the second; the pass's durable point tries
    // again.
    saveRetryFired = true;
}

void Controller::onRestartTimer()
{
    // The pass's durable point saves first and ends the loop once a save has
    // succeeded, after this pass or with a later retry; a wipe needs none. A
    // stop asked for meanwhile stays a stop.
    gate.restartDue();
}

} // namespace application
