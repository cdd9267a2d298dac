#pragma once
// The hub of the daemon: owns the data model, the links to the fleet server,
// the navigation UI and the modem manager, and the timers; opens the links in
// turn through the start-up state machine; handles every message of the three
// protocols and every report of the model; decides when the data are saved,
// wiped or the daemon restarted. One controller lives for one run of the
// event loop; a restart builds a new one.

#include "daemon/acknowledgement_gate.h"
#include "daemon/data_files/data_files.h"
#include "daemon/message_reference.h"
#include "daemon/message_reference_history.h"
#include "daemon/stabilizer.h"
#include "fleet_server/link/gateway.h"
#include "fleet_server/link/gateway_handler.h"
#include "fleet_server/protocol_handler.h"
#include "local_messaging/modem_manager/protocol_handler.h"
#include "local_messaging/navigation_ui/protocol_handler.h"
#include "local_messaging/qrmp/client_gateway.h"
#include "local_messaging/qrmp/gateway_handler.h"
#include "local_messaging/qrmp/server_gateway.h"
#include "model/model.h"
#include "runtime/event_handlers.h"
#include "runtime/timer.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavrin {
class AKavrinMessage;
class AEventMsg;
class ACfgMsg;
class Message;
}
namespace jivora {
class AJivoraMessage;
class AActionMessage;
class AOrderAction;
struct OrderData;
struct TextMessageData;
struct StatusData;
}
namespace pexal {
class APexalMessage;
}

namespace application {

class Controller : public io::ALoopEventHandler,
                   public io::ASignalEventHandler,
                   public jivora::IJivoraProtocolHandler,
                   public IStabilizerHandler<ThreeState>,
                   public pexal::IPexalProtocolHandler,
                   public kavrin::IGatewayHandler,
                   public kavrin::IKavrinProtocolHandler,
                   public IModelHandler {
public:
    // The start-up states. A link is open in every state at or above its
    // threshold: the UI from 10, the modem manager from 20, the fleet server
    // from 30; the cyclic update runs at 40.
    enum State : int {
        Stopped = 0,
        WaitingForNavigationUi = 10,
        NavigationUiConnected = 11,
        ConnectingModemManager = 20,
        WaitingForModem = 21,
        RequestingSimId = 22,
        RequestingLup = 23,
        RequestingServerList = 24,
        SettingPreferredOperators = 25,
        SettingConnectionMode = 26,
        WaitingForDataConnection = 27,
        ConnectingServer = 30,
        ActivationRequested = 31,
        NotActivated = 32,
        LoggedIn = 40,
    };

    // Builds every member and registers with the event loop; opens no link
    // and reads no file. A member that cannot be built (the UI's library
    // server) leaves with its exception. knownReset: the reference of the
    // server's reset whose wipe ended the run before (wipingReset), which
    // this run knows as received and stores first.
    Controller(const std::string& dbFile, const std::string& mqFile, const std::string& navigationUiAddress,
               const std::string& modemManagerAddress, std::optional<uint32_t> knownReset = std::nullopt);
    ~Controller() override;

    // The messages of the device's own accord (the model's reports) lost to
    // a full send queue since the start.
    uint32_t ownMessagesDropped() const { return gate.ownMessagesDropped(); }

    // Runs the event loop until it stops; true when a restart was asked for.
    // Whatever ends the loop, the data are saved or wiped before this returns
    // or throws; a wipe that cannot delete a file, or a final save that
    // fails, throws its failure: the caller must hear that the data are not
    // on disk.
    bool run();
    // After a run that wiped the data at the server's reset: the reset's
    // reference, for the next run.
    std::optional<uint32_t> wipingResetReference() const { return wipingReset; }

    // io::ALoopEventHandler
    void onLoopStart() override;
    void onLoopStop() override;
    void onAfterWait() override {}
    // The pass's durable point: the gate saves what the pass's received
    // messages changed and says which acknowledgements may go out to both
    // peers (acknowledgement_gate.h).
    void onAfterDispatch() override;

    // io::ASignalEventHandler
    void onSignal(int signal) override;

    // Each protocol's messages the controller leaves alone keep their empty
    // handlers; the overloads below must not hide them.
    using jivora::IJivoraProtocolHandler::handle;
    using pexal::IPexalProtocolHandler::handle;
    using kavrin::IKavrinProtocolHandler::handle;

    // The navigation UI's messages.
    void handle(const jivora::MorvaneInitDorvikAction& message) override;
    void handle(const jivora::RequestFeaturesInfoAction& message) override;
    void handle(const jivora::RequestWorkingTimeStateAction& message) override;
    void handle(const jivora::ChangeWorkingTimeStateAction& message) override;
    void handle(const jivora::RequestConnectionStateAction& message) override;
    void handle(const jivora::RequestActivationStateAction& message) override;
    void handle(const jivora::RequestAllItemsAction& message) override;
    void handle(const jivora::RequestStatusListAction& message) override;
    void handle(const jivora::MarkReadOrderAction& message) override;
    void handle(const jivora::AcceptOrderAction& message) override;
    void handle(const jivora::RejectOrderAction& message) override;
    void handle(const jivora::CancelOrderAction& message) override;
    void handle(const jivora::StartOrderAction& message) override;
    void handle(const jivora::SuspendOrderAction& message) override;
    void handle(const jivora::ResumeOrderAction& message) override;
    void handle(const jivora::CompleteOrderAction& message) override;
    void handle(const jivora::SendStatusOrderAction& message) override;
    void handle(const jivora::ChangeActiveStateAction& message) override;
    void handle(const jivora::DeleteOrderAction& message) override;
    void handle(const jivora::MarkReadTextMessageAction& message) override;
    void handle(const jivora::DeleteTextMessageAction& message) override;
    void handle(const jivora::SendTextMessageAction& message) override;
    void handle(const jivora::SendStatusAction& message) override;
    void handle(const jivora::ChangeLogbookModeAction& message) override;
    void handle(const jivora::NavigationStateEvent& message) override;
    void handle(const jivora::SetDriverIdAction& message) override;
    void handle(const jivora::SuspendAction& message) override;
    void handle(const jivora::GPSEvent& message) override;
    void handle(const jivora::SetOdometerAction& message) override;
    void handle(const jivora::DockingStateEvent& message) override;
    void handle(const jivora::PowerStateEvent& message) override;
    void handle(const jivora::RequestLogbookStateAction& message) override;
    void handle(const jivora::RequestPrivacyStateAction& message) override;
    void handle(const jivora::AcknowledgeMessage& message) override;
    void handle(const jivora::KeepAliveEvent& message) override;

    // IStabilizerHandler: the docking state.
    void onChanged(const ThreeState& oldValue, const ThreeState& newValue) override;
    uint64_t getDelay(const ThreeState& stable, const ThreeState& pending) override;

    // The modem manager's messages.
    void handle(const pexal::AcknowledgeMessage& message) override;
    void handle(const pexal::ModemStatusReport& message) override;
    void handle(const pexal::ModemErrorReport& message) override;
    void handle(const pexal::ParameterReport& message) override;

    // kavrin::IGatewayHandler
    void onConnected(kavrin::Gateway& gateway) override;
    void onConnectionErrors(kavrin::Gateway& gateway, const std::map<int, int>& errors) override;
    void onDisconnected(kavrin::Gateway& gateway) override;
    void onMessage(kavrin::Gateway& gateway, const Buffer& payload) override;
    void onAcknowledged(kavrin::Gateway& gateway) override;
    void onQueueSaveDue(kavrin::Gateway& gateway) override;

    // The fleet server's messages.
    void handle(const kavrin::MacroMsg& message) override;
    void handle(const kavrin::EchoRequest& message) override;
    void handle(const kavrin::EchoResponse& message) override;
    void handle(const kavrin::ActivationResponseMsg& message) override;
    void handle(const kavrin::DebugRequestMsg& message) override;
    void handle(const kavrin::OrderMsg& message) override;
    void handle(const kavrin::UpdateOrderMsg& message) override;
    void handle(const kavrin::CancelOrderMsg& message) override;
    void handle(const kavrin::DeleteOrderMsg& message) override;
    void handle(const kavrin::DeleteAllOrdersMsg& message) override;
    void handle(const kavrin::KVTextMessageMsg& message) override;
    void handle(const kavrin::UpdateTextMessageMsg& message) override;
    void handle(const kavrin::DeleteTextMessageMsg& message) override;
    void handle(const kavrin::DeleteAllTextMessagesMsg& message) override;
    void handle(const kavrin::ResetMsg& message) override;
    void handle(const kavrin::UICfgMsg& message) override;
    void handle(const kavrin::NetworkCfgMsg& message) override;
    void handle(const kavrin::CyclicUpdateCfgMsg& message) override;
    void handle(const kavrin::StatusCfgMsg& message) override;
    void handle(const kavrin::OrderStatusCfgMsg& message) override;
    void handle(const kavrin::TripReportCfgMsg& message) override;
    void handle(const kavrin::StandstillReportCfgMsg& message) override;
    void handle(const kavrin::OverspeedReportCfgMsg& message) override;
    void handle(const kavrin::PowerReportCfgMsg& message) override;
    void handle(const kavrin::ETAReportCfgMsg& message) override;
    void handle(const kavrin::PositionRequestMsg& message) override;

    // The model's reports.
    void onOdometerChanged(const Model& model, const Odometer& odometer) override;
    void onStandstillReport(const Model& model, const POI& start, int32_t duration) override;
    void onOverspeedReport(const Model& model, const POI& start, const POI& end, uint16_t maxSpeed,
                           uint16_t speedLimit) override;
    void onTripStateChanged(const Model& model, int32_t tripMode, int32_t tripState) override;
    void onTripReport(const Model& model, const POI& previousEnd, const POI& start, const POI& end,
                      int32_t tripMode, uint16_t maxSpeed, int32_t idleStartTime) override;
    void onPowerReport(const Model& model, bool on, int32_t previousDuration) override;
    void onETAStateChanged(bool tracking, uint32_t orderId) override;

    // Sends an order or a text message to the UI as the event of its kind;
    // a short-lived visitor of one inbox entity (inbox_entity_senders.h).
    template <class OrderEvent, class TextMessageEvent>
    class InboxEntityEventSender;
    using InboxEntityReceivedEventSender =
        InboxEntityEventSender<jivora::OrderReceivedEvent, jivora::TextMessageReceivedEvent>;
    using InboxEntityInfoEventSender = InboxEntityEventSender<jivora::OrderInfoEvent, jivora::TextMessageInfoEvent>;

private:
    // The start-up state machine.
    void setState(int newState);
    void closeLinksBelow(int oldState, int newState);
    void openLinksReached(int oldState, int newState);
    void activateFleetServer();
    void enterState(int newState);

    // Links to the local peers.
    void onNavigationUiConnected(qrmp::AGateway& gateway);
    void onNavigationUiDisconnected(qrmp::AGateway& gateway);
    void onNavigationUiMessage(qrmp::AGateway& gateway, const qrmp::Message& message);
    // The UI fell behind and lost messages: everything it is shown, anew.
    void onNavigationUiBacklogDiscarded(qrmp::AGateway& gateway);
    void onModemManagerConnected(qrmp::AGateway& gateway);
    void onModemManagerDisconnected(qrmp::AGateway& gateway);
    void onModemManagerMessage(qrmp::AGateway& gateway, const qrmp::Message& message);

    // What the fleet server sends, from the raw payload on.
    void onServerMessage(const Buffer& payload);
    bool isReceiveAllowed(const kavrin::AKavrinMessage& message) const;
    void sendErrorMessage(const std::string& text, const Buffer& payload);
    // Another data unit of the server's may be handled now: the database's
    // history can still store every unit whose acknowledgement is not
    // written (message_reference_history.h). Units beyond wait in the link.
    bool takesServerUnit();
    void forgetWrittenAcknowledgements();
    // The server's removals of inbox entities, as the UI hears of them.
    void sendOrderDeletedEvent(uint32_t orderId);
    void sendTextMessageDeletedEvent(uint32_t textMessageId);
    // Macro messages being handled inside one another; bounds their nesting.
    uint32_t macroDepth = 0;
    // A message that carries a reference is being handled: the messages
    // inside it come again only with it.
    bool insideReferencedMessage = false;
    // A server's message is being handled: what goes to the server now
    // answers it, and the link never refuses an answer.
    bool answeringServer = false;
    // The server's data unit being handled: the gateway's count of answer
    // bytes when it began, and the messages inside it left unhandled once its
    // answers took their room (Gateway::unitAnswerRoom), which one error
    // report refuses at its end.
    uint64_t unitAnswersBegan = 0;
    uint32_t unitMessagesLeft = 0;
    // A message inside the unit (id 0: one that does not decode) is left
    // unhandled, and counted, as the unit's answers have taken their room.
    bool leftForNoRoom(uint16_t messageId);

    // Saving, wiping and restarting. What waits for a save, and what is
    // refused meanwhile, the gate decides.
    // For changes nobody is told of: saved by the save timer, 10 s after the
    // first one.
    void scheduleSave();
    // Runs the handler of one received message. Its pass saves unless the
    // handler calls nothingToSave: a handler that forgets costs a save,
    // never data. Messages handled inside it (a macro's) decide for
    // themselves. The UI's answers the handler gave wait for that save.
    void handleSaving(const std::function<void()>& handler);
    // A driver's action that changes stored data and queues
    // messagesToServer messages for the fleet server may be carried out
    // (AcknowledgementGate::mayCarryOut). Refused otherwise, with nothing
    // changed.
    bool mayCarryOut(uint32_t messagesToServer);
    // The messages a change of the trip mode to mode sends: the report of a
    // trip under way, which the change ends.
    uint32_t messagesOfTripModeChange(int32_t mode) const;
    void nothingToSave() { gate.nothingToSave(); }
    // Writes the files through saveAll (with evenUnchanged, or while the
    // load's move of the reference numbering is not stored, both files);
    // false when any write failed, lastSaveFailure says why.
    bool saveFiles(bool evenUnchanged = false);
    // At the start, when the number the database stores lies behind the
    // references the loaded queue file holds: writes the database alone, as
    // loaded but for the number, since a kill after a save of the queue file
    // without them must leave a file that knows they were used. A failure
    // leaves the move to the next save of both files.
    void saveMovedNumbering();
    // Writes the files whose content changed since their last synced save
    // (with evenUnchanged, both) through dataFiles; false when either
    // failed, lastSaveFailure says why.
    bool saveAll(bool evenUnchanged = false);
    void wipeFiles();
    void requestWipeAndRestart();
    void onSaveTimer();
    void onSaveRetryTimer();
    void onRestartTimer();
    void onKeepAliveTimer();
    void onCyclicUpdateTimer();

    // Sending to the navigation UI.
    void sendToNavigationUi(const jivora::AJivoraMessage& message, bool priority);
    // The answer to an action, held by the gate until the pass ends; when
    // the handler changed stored data, until a save has stored it.
    void holdAcknowledge(const jivora::AActionMessage& action, uint32_t error);
    // A request changes nothing stored: acknowledged as done, without a save.
    void acknowledgeRequest(const jivora::AActionMessage& action);
    // Refused, the action changed nothing: acknowledged so, without a save.
    void refuse(const jivora::AActionMessage& action);
    // The answers the gate lets go at a pass's end.
    void sendUiAcknowledgements(const std::vector<AcknowledgementGate::UiAnswer>& answers);
    void sendOrderModifiedEvent(const Order& order, bool remote);
    void sendCurrentWorkingTimeStateEvent();
    void sendLogbookStateEvent();
    void sendConnectionStateEvent();
    void sendActivationStateEvent();
    void sendFeaturesInfoEvent();
    void sendPrivacyStateEvent();
    void fillOrderData(jivora::OrderData& record, const Order& order) const;
    void fillTextMessageData(jivora::TextMessageData& record, const TextMessage& message) const;
    void fillStatusData(jivora::StatusData& record, const Status& status, uint32_t listType) const;
    // Orders and text messages mixed, newest first.
    std::vector<const InboxEntity*> inboxNewestFirst(bool unreadOnly) const;
    // The inbox count, then every order and text message as an info event.
    void sendAllItems();
    // The driver's order actions: one transition, its workflow code and text.
    using OrderTransition = bool (*)(Order& order, const OrderMap& orders);
    void handleOrderAction(const jivora::AOrderAction& action, OrderTransition transition, uint32_t workflowCode,
                           const std::string& workflowText);
    // Acknowledges a UI action that reports to the fleet server, then sends
    // the report; refuses it when the report could not be encoded.
    void acknowledgeAndSendEvent(const jivora::AActionMessage& action, kavrin::AEventMsg& message);

    // Sending to the fleet server.
    bool isSendAllowed(const kavrin::AKavrinMessage& message) const;
    void sendToServer(kavrin::AKavrinMessage& message, bool unacknowledged);
    void sendEvent(kavrin::AEventMsg& message, bool unacknowledged);
    void fillUpdateRecord(kavrin::AEventMsg& message) const;
    void sendOrderWorkflow(const Order& order, uint32_t stateCode, const std::string& text);
    void sendTextMessageWorkflow(const TextMessage& message, uint32_t stateCode);
    void sendConfigurationAck(const kavrin::ACfgMsg& message);
    // Sends, through send, the answer to a request the server hears
    // acknowledged, and has the pass store it before that acknowledgement
    // leaves: the server forgets the request then, and a link it resets
    // right behind the acknowledgement, or a kill, must not lose the answer.
    void answerRequest(const std::function<void()>& send);
    void rearmCyclicUpdate();

    // Sending to the modem manager.
    void sendToModemManager(const pexal::APexalMessage& message, bool priority);

    int state = Stopped;
    std::string simId;
    int lup = 0;
    int modem = 0;
    int gsm = 0;
    int gprs = 0;
    int ppp = 0;
    bool restartRequested = false;
    std::string dbFile;
    std::string mqFile;
    // Their saves and wipe.
    DataFiles dataFiles;
    Model model;
    // Hands out the references of model.outgoingMessageNumber's blocks.
    OutgoingReferences outgoingReferences{model.outgoingMessageNumber};
    // Tells the server's repeats by model.receivedMessageNumbers and more.
    ReceivedReferences receivedReferences{model.receivedMessageNumbers};
    std::string serverAddressList;
    kavrin::Gateway fleetServerGateway;
    std::string navigationUiAddress;
    std::string jvVersion;
    std::string jvBuild;
    std::string snr;
    qrmp::ServerGateway navigationUiGateway;
    qrmp::GatewayHandler<Controller> navigationUiHandler;
    Stabilizer<ThreeState> dockingStabilizer;
    bool modemResetRequested = false;
    std::string modemManagerAddress;
    qrmp::ClientGateway modemManagerGateway;
    qrmp::GatewayHandler<Controller> modemManagerHandler;
    io::Timer keepAliveTimer;
    uint64_t keepAliveInterval = 0;
    io::TimerEventHandler<Controller> keepAliveHandler;
    io::Timer cyclicUpdateTimer;
    io::TimerEventHandler<Controller> cyclicUpdateHandler;
    io::Timer restartTimer;
    io::TimerEventHandler<Controller> restartHandler;
    io::Timer saveTimer;
    io::TimerEventHandler<Controller> saveHandler;
    // The clock of the retries while saves fail: the next try, about a
    // second after a failure. Due in any pass once expired, not only in one
    // whose wait timed out (onAfterDispatch).
    io::Timer saveRetryTimer;
    io::TimerEventHandler<Controller> saveRetryHandler;
    // The loop fired saveRetryTimer in this pass (and stopped it).
    bool saveRetryFired = false;
    AcknowledgementGate gate;
    // The load moved the stored reference number past the queue file's
    // references, and no save has stored the move yet.
    bool numberingMovedAtLoad = false;
    // The reference of the server's reset that asked for the wipe pending.
    std::optional<uint32_t> wipingReset;
    // The one the run before wiped at; stored at the start.
    std::optional<uint32_t> knownReset;
    // A wipe that could not delete a file; run() throws it once the loop has
    // stopped, so that the daemon ends instead of restarting on the same data.
    std::exception_ptr wipeFailure;
    // Why the last save failed, the first file's failure when both did; null
    // after one that succeeded.
    std::exception_ptr lastSaveFailure;
    // The same for the save at the stop, which run() throws.
    std::exception_ptr finalSaveFailure;
};

} // namespace application
