/*
 * Drives the daemon through its start-up against the simulated navigation UI, modem manager and
 * fleet server, all pumped in turn on the calling thread. Every wait loops pumpAll until a
 * condition holds or stepTimeout passes. Per-peer counters keep the reading position: the taken
 * counters let each expect consume messages in order, and the logged counters log each message
 * once. start must come before startUp, which runs the UI handshake, then the modem set-up, then
 * activation until the login. Server references and UI action ids come from counters, so each is
 * fresh within one rig.
 */
#include "testing/daemon_rig/start_up_rig.h"

#include <csignal>
#include <stdexcept>

namespace daemon_e2e {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char* uiWho = "navigation UI";
const char* modemWho = "modem manager";

} // namespace

StartUpRig::StartUpRig(daemon_harness::Program program, Log log)
    : log_(std::move(log)),
      program_(std::move(program)),
      server_(fleetsim::FleetServerOptions{true, "fleet-sim", 3600, true, log_}),
      ui_(uiName),
      modem_(modemName)
{
    // The modem manager listens from the start, so a daemon started later finds it; the UI instead
    // connects to the daemon in connectUi.
    modem_.listen();
}

StartUpRig::~StartUpRig() = default;

void StartUpRig::start(const std::string& deviceId, const std::vector<std::string>& extraArguments)
{
    start(daemon_harness::DeviceIdFile::withContent(deviceId), extraArguments);
}

void StartUpRig::start(const daemon_harness::DeviceIdFile& id, const std::vector<std::string>& extraArguments)
{
    // A UI still linked to an earlier daemon would not look for the new one.
    ui_.disconnect();
    std::vector<std::string> arguments{"--nodetach", "--jivora", uiName, "--pexal", modemName};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // The id is kept so that restartOffline can start the daemon again with the same one.
    deviceId_ = id;
    daemon_ = std::make_unique<daemon_harness::DaemonProcess>(folder_, program_, id, arguments);
}

daemon_harness::ExitStatus StartUpRig::stop()
{
    // This requires a daemon started with start.
    daemon_->signal(SIGTERM);
    const auto deadline = Clock::now() + stepTimeout;
    for (;;) {
        // The peers keep reading, so that the daemon's last messages are seen.
        pumpAll(milliseconds(5));
        if (const auto status = daemon_->waitForExit(milliseconds(0)))
            return *status;
        if (Clock::now() > deadline)
            throw std::runtime_error("the daemon did not stop after SIGTERM");
    }
}

void StartUpRig::pumpAll(milliseconds ms)
{
    // The share is a third plus 1 ms, so even 0 gives each peer a slice; 100 ms gives 34 ms each,
    // and 5 ms gives 2 ms each.
    const milliseconds slice = ms / 3 + milliseconds(1);
    // Each peer's messages are logged right after its own pump, so that the
    // log keeps the order in which they arrived as far as it can be seen.
    ui_.pump(slice);
    logReceived(ui_, uiLogged_, uiWho, describeUiMessage);
    modem_.pump(slice);
    logReceived(modem_, modemLogged_, modemWho, describeModemMessage);
    server_.pump(static_cast<int>(slice.count()));
}

bool StartUpRig::pumpUntil(const std::function<bool()>& condition, milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The condition is tested before the first pump, so one already true returns without pumping.
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        pumpAll(milliseconds(6));
    }
    return true;
}

void StartUpRig::logReceived(local_peers::SimulatedPeer& peer, size_t& logged, const char* who,
                             std::string (*describe)(const PeerMessage&))
{
    // logged only grows, so only messages that arrived since the last call are logged.
    for (; logged < peer.received().size(); ++logged)
        logLine(std::string("qrvd -> ") + who + ": " + describe(peer.received()[logged]));
}

void StartUpRig::logLine(const std::string& line) const
{
    if (log_)
        log_(line);
}

PeerMessage StartUpRig::expectMessage(local_peers::SimulatedPeer& peer, size_t& taken, int8_t id, const char* who)
{
    const auto deadline = Clock::now() + stepTimeout;
    for (;;) {
        const auto& received = peer.received();
        // Messages of other ids before the match are passed over for good, because taken moves
        // beyond them.
        for (size_t i = taken; i < received.size(); ++i) {
            if (hasId(received[i], id)) {
                taken = i + 1;
                return received[i];
            }
        }
        // An ended daemon fails at once with its standard error, instead of waiting out the
        // deadline.
        if (daemon_ && daemon_->waitForExit(milliseconds(0)))
            throw std::runtime_error(std::string("the daemon ended while the ") + who + " waited for message " +
                                     std::to_string(id) + "; its standard error: " + daemon_->stderrText());
        if (Clock::now() > deadline)
            throw std::runtime_error(std::string("the ") + who + " received no message " + std::to_string(id));
        pumpAll(milliseconds(6));
    }
}

PeerMessage StartUpRig::expectUiMessage(int8_t id)
{
    return expectMessage(ui_, uiTaken_, id, uiWho);
}

PeerMessage StartUpRig::expectModemMessage(int8_t id)
{
    return expectMessage(modem_, modemTaken_, id, modemWho);
}

std::vector<fleetsim::Message> StartUpRig::expectServerMessages(uint16_t id, size_t count)
{
    // This counts every message of the id received so far, so callers pass the earlier count plus
    // one.
    if (!pumpUntil([&] { return server_.messages(id).size() >= count; }))
        throw std::runtime_error("the fleet server received fewer than " + std::to_string(count) +
                                 " messages of id " + std::to_string(id));
    return server_.messages(id);
}

void StartUpRig::awaitDocked()
{
    const auto reportsDocked = [this] {
        // Each attempt carries a new number, so an answer to an earlier request is not taken for
        // this one.
        const uint32_t request = ++debugRequests_;
        fleetsim::Message debug(ids::DebugRequestMsg);
        debug.set(255, fleetsim::Node::integer(request));
        // Without a message reference, so that it takes none of the test's.
        server_.send(debug, false);
        std::optional<bool> docked;
        const auto answered = [&] {
            for (const fleetsim::Message& response : server_.messages(ids::DebugResponseMsg))
                if (response.at(255).asInteger() == request)
                    docked = response.at(8).asBool();
            return docked.has_value();
        };
        // An unanswered request throws, rather than the outer loop sending another.
        if (!pumpUntil(answered))
            throw std::runtime_error("the daemon did not answer the debug request");
        // false makes the outer pumpUntil send a fresh request on its next turn.
        return *docked;
    };
    if (!pumpUntil(reportsDocked))
        throw std::runtime_error("the daemon did not report the vehicle docked");
}

void StartUpRig::sendToUi(const PeerMessage& message)
{
    logLine(std::string(uiWho) + " -> qrvd: " + describeUiMessage(message));
    ui_.send(message);
}

void StartUpRig::sendToModem(const PeerMessage& message)
{
    logLine(std::string(modemWho) + " -> qrvd: " + describeModemMessage(message));
    modem_.send(message);
}

void StartUpRig::connectUi()
{
    if (!ui_.connect(stepTimeout))
        throw std::runtime_error("the navigation UI could not connect to the daemon");
    const PeerMessage init = expectUiMessage(ui::initFromDaemon);
    PeerMessage reply;
    // The reply repeats the daemon's Version and sends the UI texts from uiTexts_; ActionId 7 is
    // fixed.
    reply.setInt8("MessageID", ui::initReply)
        .setUint32("ActionId", 7)
        .setStr("Version", init.text("Version").value_or(""))
        .setUint32("KAInterval", 0)
        .setStr("JVVersion", uiTexts_[0])
        .setStr("JVBuild", uiTexts_[1])
        .setStr("SNR", uiTexts_[2]);
    sendToUi(reply);
    expectUiMessage(ui::acknowledge);
    // The accepted reply has the daemon ask for the UI's power and docking states.
    expectUiMessage(ui::requestPowerState);
    expectUiMessage(ui::requestDockingState);
}

void StartUpRig::answerModemStatus(uint32_t modemState, uint32_t ppp)
{
    sendToModem(modemStatus(modemState, ppp));
}

void StartUpRig::answerParameter(const std::string& name, const std::string& value)
{
    const PeerMessage request = expectModemMessage(modem::requestParameter);
    // A missing Param gives an empty optional, which differs from any name and so throws.
    if (request.text("Param") != name)
        throw std::runtime_error("the daemon asked for parameter " + request.text("Param").value_or("?") +
                                 " instead of " + name);
    sendToModem(parameterReport(name, value));
}

void StartUpRig::openModemDialogue()
{
    expectModemMessage(modem::setNotificationMask);
    expectModemMessage(modem::requestModemStatus);
    // The first status sends PPP 0; finishModemSetUp sends PPP 2 once the connection mode is
    // acknowledged.
    answerModemStatus(4, 0);
}

void StartUpRig::finishModemSetUp(const std::string& serverList)
{
    answerParameter("QRV0", serverList);
    const PeerMessage mode = expectModemMessage(modem::setConnectionMode);
    // The SeqNr is echoed in the acknowledgement, and a missing one is sent as 0.
    const auto seqNr = mode.number("SeqNr", FieldType::Uint32).value_or(0);
    sendToModem(modemAcknowledgement(static_cast<uint32_t>(seqNr), 1));
    expectModemMessage(modem::requestModemStatus);
    answerModemStatus(4, 2);
}

std::string StartUpRig::serverAddress() const
{
    return "127.0.0.1:" + std::to_string(server_.port());
}

void StartUpRig::setUpModem(const SimCard& card)
{
    openModemDialogue();
    answerParameter("SIMid", card.simId);
    answerParameter("LUP", card.lup);
    finishModemSetUp(" " + serverAddress() + " ");
}

void StartUpRig::awaitActivationRequest()
{
    // The request of the link now up, not one of an earlier link.
    const auto requestedOnThisLink = [this] {
        if (!server_.connected())
            return false;
        // received.connection equal to the connection count marks a request from the current link.
        for (const fleetsim::ReceivedPdu& received : server_.received())
            if (received.connection == server_.connections() && received.message &&
                received.message->id() == ids::ActivationRequestMsg)
                return true;
        return false;
    };
    if (!pumpUntil(requestedOnThisLink))
        throw std::runtime_error("the fleet server received no activation request");
}

void StartUpRig::activate()
{
    // Logins are counted first, so only a login after this activation satisfies the wait.
    const size_t logins = server_.messages(ids::LoginMsg).size();
    awaitActivationRequest();
    server_.send(activationResponse(true).setReference(1), true);
    expectServerMessages(ids::LoginMsg, logins + 1);
}

void StartUpRig::refuseActivation()
{
    awaitActivationRequest();
    server_.send(activationResponse(false).setReference(1), true);
    // Each pass takes the next activationState message, until one reports State 3; expectUiMessage
    // throws on timeout.
    for (;;) {
        const PeerMessage state = expectUiMessage(ui::activationState);
        if (state.number("State", FieldType::Uint32) == 3)
            return;
    }
}

void StartUpRig::startUp(const SimCard& card)
{
    connectUi();
    setUpModem(card);
    activate();
}

uint32_t StartUpRig::serverSends(fleetsim::Message message)
{
    // The reference is incremented first, so with the counter at 4 this sends and returns 5;
    // settle shares the counter.
    server_.send(message.setReference(++serverReference_), true);
    return serverReference_;
}

uint32_t StartUpRig::settle(bool acknowledged)
{
    const uint32_t reference = ++serverReference_;
    fleetsim::Message echo(ids::EchoRequest);
    // The echo repeats its reference under key 1, and the wait is for one more echo response than
    // before.
    echo.setReference(reference).set(1, fleetsim::Node::integer(reference));
    const size_t before = server_.messages(ids::EchoResponse).size();
    server_.send(echo, acknowledged);
    expectServerMessages(ids::EchoResponse, before + 1);
    return reference;
}

uint32_t StartUpRig::sendAction(PeerMessage action)
{
    // The action's ActionId is set from the rig's counter, so acknowledgements can be matched by
    // it.
    sendToUi(action.setUint32("ActionId", ++actionId_));
    return actionId_;
}

int64_t StartUpRig::perform(PeerMessage action)
{
    const uint32_t id = sendAction(action);
    // -1 stands for no answer yet, and number also gives -1 when Error is missing, so such an
    // acknowledgement keeps the wait going.
    int64_t error = -1;
    const bool answered = pumpUntil([&] {
        for (const PeerMessage& message : messagesOf(ui_.received(), ui::acknowledge))
            if (number(message, "ActionId") == id)
                error = number(message, "Error");
        return error != -1;
    });
    if (!answered)
        throw std::runtime_error("no acknowledgement of " + action.toText());
    return error;
}

void StartUpRig::bringLinkUp()
{
    // As in activate, only a login after the new modem set-up counts.
    const size_t logins = server_.messages(ids::LoginMsg).size();
    setUpModem();
    expectServerMessages(ids::LoginMsg, logins + 1);
}

void StartUpRig::killNow()
{
    daemon_->signal(SIGKILL);
    awaitExit();
}

daemon_harness::ExitStatus StartUpRig::awaitExit()
{
    // An end that is not seen within stepTimeout throws instead of returning a status.
    const std::optional<daemon_harness::ExitStatus> status = daemon_->waitForExit(stepTimeout);
    if (!status)
        throw std::runtime_error("the daemon did not end");
    return *status;
}

std::vector<PeerMessage> StartUpRig::restartOffline()
{
    // The features' event comes after the last of the inbox.
    return restartOffline(true,
                          [](const std::vector<PeerMessage>& shown) { return countOf(shown, ui::featuresInfo) > 0; });
}

std::vector<PeerMessage> StartUpRig::restartOffline(const Shown& enough)
{
    return restartOffline(false, enough);
}

std::vector<PeerMessage> StartUpRig::restartOffline(bool askForTheInbox, const Shown& enough)
{
    const std::vector<PeerMessage>& received = ui_.received();
    // from marks the UI's count before the restart, so shown holds only what the new daemon sent.
    const size_t from = received.size();
    const auto shown = [&] {
        // The range is rebuilt on each call, so it includes messages that arrived since the last
        // one.
        return std::vector<PeerMessage>(received.begin() + static_cast<std::ptrdiff_t>(from), received.end());
    };
    start(deviceId_);
    connectUi();
    if (askForTheInbox) {
        // Both requests take ActionIds from the rig's counter, like every other action.
        sendAction(uiAction(ui::requestAllItems, 0));
        sendAction(uiAction(ui::requestFeaturesInfo, 0));
    }
    if (!pumpUntil([&] { return enough(shown()); }))
        throw std::runtime_error("the restarted daemon did not show the UI what was awaited");
    return shown();
}

} // namespace daemon_e2e
