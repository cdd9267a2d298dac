#include "daemon/controller.h"

#include "daemon/inbox_entity_senders.h"
#include "fleet_server/message.h"
#include "fleet_server/message_node.h"
#include "fleet_server/messages/device_messages.h"
#include "local_messaging/navigation_ui/jivora_directory.h"
#include "local_messaging/navigation_ui/messages_from_ui.h"
#include "local_messaging/navigation_ui/messages_to_ui.h"
#include "runtime/exceptions.h"

#include <boost/pointer_cast.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

namespace application {

namespace {

const char* const protocolVersion = "1.0.8";

constexpr uint32_t done = AcknowledgementGate::done;
constexpr uint32_t refused = AcknowledgementGate::refused;

// The working-time state the UI's "Action" asks for; 16 toggles the pause.
uint32_t requestedWorkingState(uint32_t action, uint32_t current)
{
    switch (action) {
    case 2:
        return TimeKeeping::Working;
    case 8:
        return TimeKeeping::Paused;
    case 16:
        return current == TimeKeeping::Paused ? TimeKeeping::Working : TimeKeeping::NotWorking;
    default:
        return TimeKeeping::NotWorking;
    }
}

// Active state 2 to the power n reports as 11 + n; anything else as 11.
uint32_t activeStateWorkflowCode(uint32_t activeState)
{
    for (uint32_t n = 0; n < 16; ++n)
        if (activeState == (uint32_t{1} << n))
            return 11 + n;
    return 11;
}

// The UI's 1/100000 degree as the model's microdegrees; false when either
// does not fit 32 bits.
bool toMicrodegrees(const jivora::Coordinates& coordinates, Position& position)
{
    const int64_t latitude = int64_t{coordinates.latitude} * 10;
    const int64_t longitude = int64_t{coordinates.longitude} * 10;
    const auto fits = [](int64_t value) {
        return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
    };
    if (!fits(latitude) || !fits(longitude))
        return false;
    position.set(static_cast<int32_t>(latitude), static_cast<int32_t>(longitude));
    return true;
}

// The trip mode a logbook mode of the UI selects; none for a value that is
// not a mode.
std::optional<int32_t> tripModeOfLogbookMode(uint32_t logbookMode)
{
    switch (logbookMode) {
    case 2:
        return 0;
    case 4:
        return 2;
    case 8:
        return 1;
    default:
        return std::nullopt;
    }
}

bool metresToMillimetres(int64_t metres, int64_t& millimetres)
{
    if (metres > std::numeric_limits<int64_t>::max() / 1000 || metres < std::numeric_limits<int64_t>::min() / 1000)
        return false;
    millimetres = metres * 1000;
    return true;
}

void setOrNull(kavrin::Attribute<uint32_t>& attribute, uint32_t driverId)
{
    if (driverId == 0)
        attribute.setNull();
    else
        attribute.set(driverId);
}

// Whether the message would reach the wire; what fails here would fail the
// same way when it is sent.
bool encodes(const kavrin::AKavrinMessage& message)
{
    try {
        kavrin::Message encoded(0);
        message.toMessage(encoded);
        Buffer buffer(0, 200);
        encoded.toBuffer(buffer);
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

bool encodesAsString(const std::string& text)
{
    try {
        Buffer buffer(0, 200);
        kavrin::StringMessageNode(text).serialize(buffer);
    } catch (const SerializeException&) {
        return false;
    }
    return true;
}

} // namespace

void Controller::onNavigationUiMessage(qrmp::AGateway&, const qrmp::Message& message)
{
    boost::shared_ptr<qrmp::AMessage> decoded;
    try {
        decoded = qrmp::AMessage::decode(jivora::JivoraDirectory::instance(), message);
    } catch (const ParseException&) {
        return; // not a message of the protocol: no answer
    }
    const auto received = boost::dynamic_pointer_cast<jivora::AJivoraMessage>(decoded);
    if (!received)
        return;
    // One faulty message must not cost the link.
    handleSaving([&] { received->accept(*this); });
}

void Controller::onKeepAliveTimer()
{
    if (!navigationUiGateway.isConnected())
        return;
    keepAliveTimer.start(keepAliveInterval);
    sendToNavigationUi(jivora::KeepAliveEvent(), true);
}

std::vector<const InboxEntity*> Controller::inboxNewestFirst(bool unreadOnly) const
{
    std::vector<const InboxEntity*> entities;
    for (const auto& entry : model.orders)
        if (!unreadOnly || !entry.second.isRead())
            entities.push_back(&entry.second);
    for (const auto& entry : model.textMessages)
        if (!unreadOnly || !entry.second.isRead())
            entities.push_back(&entry.second);
    std::sort(entities.begin(), entities.end(), [](const InboxEntity* a, const InboxEntity* b) {
        return a->sequenceNumber > b->sequenceNumber;
    });
    return entities;
}

void Controller::onNavigationUiBacklogDiscarded(qrmp::AGateway&)
{
    // The handshake is not done: it starts over, and its answer brings the rest.
    if (state == NavigationUiConnected) {
        enterState(NavigationUiConnected);
        return;
    }
    // Every state the UI shows, as the events that announce it; the status
    // lists for the UI to ask for again; the power and docking states asked
    // for, as after the handshake; then the whole inbox as the answer to the
    // UI's request for all items, which replaces what the UI holds.
    sendConnectionStateEvent();
    sendActivationStateEvent();
    sendFeaturesInfoEvent();
    sendPrivacyStateEvent();
    sendCurrentWorkingTimeStateEvent();
    sendLogbookStateEvent();
    for (uint32_t type : {2, 1}) {
        jivora::StatusListUpdatedEvent event;
        event.type = type;
        sendToNavigationUi(event, false);
    }
    sendToNavigationUi(jivora::RequestPowerStateAction(), false);
    sendToNavigationUi(jivora::RequestDockingStateAction(), false);
    sendAllItems();
}

void Controller::handle(const jivora::MorvaneInitDorvikAction& message)
{
    if (message.version != protocolVersion) {
        // A UI of another protocol version: drop it and wait for the next.
        // Deactivating reports the disconnect at once, back to state 10.
        navigationUiGateway.deactivate();
        navigationUiGateway.activate(navigationUiAddress.c_str());
        nothingToSave();
        return;
    }
    // What the UI tells of itself lives as long as this controller.
    acknowledgeRequest(message);
    jvVersion = message.jvVersion;
    jvBuild = message.jvBuild;
    snr = message.snr;
    keepAliveInterval = static_cast<uint64_t>(message.kaInterval) * 1000;
    if (keepAliveInterval == 0)
        keepAliveTimer.stop();
    else
        keepAliveTimer.start(keepAliveInterval);
    sendToNavigationUi(jivora::RequestPowerStateAction(), false);
    sendToNavigationUi(jivora::RequestDockingStateAction(), false);
    InboxEntityReceivedEventSender sender(*this);
    for (const InboxEntity* entity : inboxNewestFirst(true))
        entity->accept(sender);
    if (const Order* started = model.orders.findStarted())
        sendOrderModifiedEvent(*started, false);
    if (state == NavigationUiConnected)
        setState(ConnectingModemManager);
}

void Controller::handleOrderAction(const jivora::AOrderAction& action, OrderTransition transition,
                                   uint32_t workflowCode, const std::string& workflowText)
{
    const auto found = model.orders.find(action.orderId);
    // A reason the server message cannot carry, or any message while the
    // send queue is full, would be acknowledged and then lost on the way:
    // refuse it while nothing has changed yet.
    if (!model.activated || !mayCarryOut(1) || found == model.orders.end() ||
        !encodesAsString(workflowText) || !transition(found->second, model.orders)) {
        refuse(action);
        return;
    }
    holdAcknowledge(action, done);
    sendOrderModifiedEvent(found->second, false);
    sendOrderWorkflow(found->second, workflowCode, workflowText);
}

void Controller::acknowledgeAndSendEvent(const jivora::AActionMessage& action, kavrin::AEventMsg& message)
{
    fillUpdateRecord(message);
    if (!mayCarryOut(1) || !encodes(message)) {
        refuse(action);
        return;
    }
    holdAcknowledge(action, done);
    sendEvent(message, false);
}

void Controller::handle(const jivora::RequestFeaturesInfoAction& message)
{
    acknowledgeRequest(message);
    sendFeaturesInfoEvent();
}

void Controller::handle(const jivora::RequestWorkingTimeStateAction& message)
{
    acknowledgeRequest(message);
    sendCurrentWorkingTimeStateEvent();
}

void Controller::handle(const jivora::ChangeWorkingTimeStateAction& message)
{
    TimeKeeping& record = model.timeKeeping;
    const uint32_t before = record.state;
    const uint32_t after = requestedWorkingState(message.action, before);
    const int32_t tripMode = after == TimeKeeping::Working ? 0 : 1;
    // The working-time report, and the trip report of a trip the trip mode
    // ends when it follows the working time.
    const uint32_t messages = 1 + (model.tripModeFollowsWorkingTime ? messagesOfTripModeChange(tripMode) : 0);
    if (!model.activated || !model.workingTimeEnabled || !mayCarryOut(messages) || !record.changeState(after)) {
        refuse(message);
        return;
    }
    holdAcknowledge(message, done);
    kavrin::WorkingTimeMsg report;
    report.previousWorkingState.set(static_cast<kavrin::WorkingState>(before));
    report.workingState.set(static_cast<kavrin::WorkingState>(record.state));
    if (record.driverId != 0)
        report.driverId.set(record.driverId);
    sendEvent(report, false);
    sendCurrentWorkingTimeStateEvent();
    sendPrivacyStateEvent();
    if (model.tripModeFollowsWorkingTime)
        model.tripReporting.setTripMode(tripMode);
}

void Controller::handle(const jivora::RequestConnectionStateAction& message)
{
    acknowledgeRequest(message);
    sendConnectionStateEvent();
}

void Controller::handle(const jivora::RequestActivationStateAction& message)
{
    acknowledgeRequest(message);
    sendActivationStateEvent();
}

void Controller::handle(const jivora::RequestAllItemsAction& message)
{
    acknowledgeRequest(message);
    sendAllItems();
}

void Controller::sendAllItems()
{
    jivora::InboxInfoEvent info;
    info.orders = static_cast<uint32_t>(model.orders.size());
    info.textMessages = static_cast<uint32_t>(model.textMessages.size());
    sendToNavigationUi(info, false);
    InboxEntityInfoEventSender sender(*this);
    for (const InboxEntity* entity : inboxNewestFirst(false))
        entity->accept(sender);
}

void Controller::handle(const jivora::RequestStatusListAction& message)
{
    acknowledgeRequest(message);
    // The map walks its statuses in ascending id order already.
    const EntityMap<Status>& list = message.type == 1 ? model.orderStatuses : model.statuses;
    jivora::StatusListInfoEvent info;
    info.type = message.type;
    info.count = static_cast<uint32_t>(list.size());
    sendToNavigationUi(info, false);
    for (const auto& entry : list) {
        jivora::StatusInfoEvent event;
        fillStatusData(event.status, entry.second, message.type);
        sendToNavigationUi(event, false);
    }
}

void Controller::handle(const jivora::MarkReadOrderAction& message)
{
    handleOrderAction(message, [](Order& order, const OrderMap&) { return order.markRead(); }, 1, std::string());
}

void Controller::handle(const jivora::AcceptOrderAction& message)
{
    handleOrderAction(message, [](Order& order, const OrderMap&) { return order.markAccepted(); }, 2, std::string());
}

void Controller::handle(const jivora::RejectOrderAction& message)
{
    handleOrderAction(message, [](Order& order, const OrderMap&) { return order.markRejected(); }, 4, message.reason);
}

void Controller::handle(const jivora::CancelOrderAction& message)
{
    handleOrderAction(message, [](Order& order, const OrderMap&) { return order.cancel(false); }, 3, message.reason);
}

void Controller::handle(const jivora::StartOrderAction& message)
{
    handleOrderAction(message, [](Order& order, const OrderMap& orders) { return order.start(orders); }, 11,
                      std::string());
}

void Controller::handle(const jivora::SuspendOrderAction& message)
{
    handleOrderAction(message, [](Order& order, const OrderMap&) { return order.suspend(); }, 5, std::string());
}

void Controller::handle(const jivora::ResumeOrderAction& message)
{
    handleOrderAction(message, [](Order& order, const OrderMap& orders) { return order.resume(orders); }, 6,
                      std::string());
}

void Controller::handle(const jivora::CompleteOrderAction& message)
{
    handleOrderAction(message, [](Order& order, const OrderMap&) { return order.complete(); }, 7, std::string());
}

void Controller::handle(const jivora::SendStatusOrderAction& message)
{
    const auto order = model.orders.find(message.orderId);
    if (!model.activated || order == model.orders.end() ||
        model.orderStatuses.find(message.statusId) == model.orderStatuses.end()) {
        refuse(message);
        return;
    }
    kavrin::OrderStatusMsg report;
    report.orderId.set(order->second.id);
    report.statusId.set(message.statusId);
    if (!message.text.empty())
        report.text.set(message.text);
    acknowledgeAndSendEvent(message, report);
}

void Controller::handle(const jivora::ChangeActiveStateAction& message)
{
    const auto found = model.orders.find(message.orderId);
    if (!model.activated || !mayCarryOut(1) || found == model.orders.end() ||
        !found->second.setActiveState(message.newActiveState)) {
        refuse(message);
        return;
    }
    holdAcknowledge(message, done);
    const Order& order = found->second;
    sendOrderModifiedEvent(order, false);
    sendOrderWorkflow(order, activeStateWorkflowCode(order.activeState), std::string());
}

void Controller::handle(const jivora::DeleteOrderAction& message)
{
    const auto found = model.orders.find(message.orderId);
    if (!model.activated || !mayCarryOut(0) || found == model.orders.end() || !found->second.isDeletable()) {
        refuse(message);
        return;
    }
    holdAcknowledge(message, done);
    const uint32_t id = found->second.id;
    model.orders.erase(found);
    jivora::OrderDeletedEvent event;
    event.orderId = id;
    event.remote = false;
    sendToNavigationUi(event, false);
}

void Controller::handle(const jivora::MarkReadTextMessageAction& message)
{
    const auto found = model.textMessages.find(message.msgId);
    if (!model.activated || !mayCarryOut(1) || found == model.textMessages.end() || !found->second.markRead()) {
        refuse(message);
        return;
    }
    holdAcknowledge(message, done);
    sendTextMessageWorkflow(found->second, 1);
    jivora::TextMessageModifiedEvent event;
    fillTextMessageData(event.msg, found->second);
    event.remote = false;
    sendToNavigationUi(event, false);
}

void Controller::handle(const jivora::DeleteTextMessageAction& message)
{
    const auto found = model.textMessages.find(message.msgId);
    if (!model.activated || !mayCarryOut(0) || found == model.textMessages.end() ||
        !found->second.isDeletable()) {
        refuse(message);
        return;
    }
    holdAcknowledge(message, done);
    const uint32_t id = found->second.id;
    model.textMessages.erase(found);
    jivora::TextMessageDeletedEvent event;
    event.msgId = id;
    event.remote = false;
    sendToNavigationUi(event, false);
}

void Controller::handle(const jivora::SendTextMessageAction& message)
{
    if (!model.activated) {
        refuse(message);
        return;
    }
    kavrin::DVTextMessageMsg report;
    report.text.set(message.text);
    acknowledgeAndSendEvent(message, report);
}

void Controller::handle(const jivora::SendStatusAction& message)
{
    if (!model.activated || model.statuses.find(message.statusId) == model.statuses.end()) {
        refuse(message);
        return;
    }
    kavrin::StatusMsg report;
    report.statusId.set(message.statusId);
    if (!message.text.empty())
        report.text.set(message.text);
    acknowledgeAndSendEvent(message, report);
}

void Controller::handle(const jivora::ChangeLogbookModeAction& message)
{
    const std::optional<int32_t> tripMode = tripModeOfLogbookMode(message.newMode);
    if (!model.activated || !model.logbookEnabled ||
        (tripMode && !mayCarryOut(messagesOfTripModeChange(*tripMode)))) {
        refuse(message);
        return;
    }
    holdAcknowledge(message, done);
    if (!tripMode) {
        // Not a mode: nothing changes, but the action counts as done.
        nothingToSave();
        scheduleSave();
        return;
    }
    model.tripReporting.setTripMode(*tripMode);
}

void Controller::handle(const jivora::NavigationStateEvent& message)
{
    // What it changes and reports waits for the next save.
    nothingToSave();
    // Type 1: no navigation under way, and no destination to take.
    const bool navigating = message.navType != 1;
    Position destination;
    // A destination outside the microdegree range is no destination: drop
    // the event rather than track a wrapped position.
    if (!toMicrodegrees(message.rDst, destination) && navigating)
        return;
    model.etaReporting.onNavigationState(navigating, destination, message.eta, static_cast<uint32_t>(message.dist));
}

void Controller::handle(const jivora::SetDriverIdAction& message)
{
    TimeKeeping& record = model.timeKeeping;
    // Only a change reports to the server; the same id again is done whatever
    // the send queue holds.
    const bool changes = message.driverId != record.driverId;
    if (!model.activated || (changes && !mayCarryOut(1))) {
        refuse(message);
        return;
    }
    holdAcknowledge(message, done);
    const uint32_t before = record.driverId;
    if (!record.setDriverId(message.driverId)) {
        nothingToSave();
        return;
    }
    kavrin::DriverIdMsg report;
    setOrNull(report.previousDriverId, before);
    setOrNull(report.driverId, record.driverId);
    sendEvent(report, false);
    sendCurrentWorkingTimeStateEvent();
    sendPrivacyStateEvent();
}

void Controller::handle(const jivora::SuspendAction& message)
{
    acknowledgeRequest(message);
}

void Controller::handle(const jivora::GPSEvent& message)
{
    // A fix, and the reports it may bring, wait for the next save: a save per
    // fix would wear the flash out.
    nothingToSave();
    GPSFix fix;
    // A fix outside the microdegree range would wrap into a false position.
    if (!toMicrodegrees(jivora::Coordinates{message.latitude, message.longitude}, fix.position))
        return;
    fix.valid = message.val;
    fix.time = message.ts;
    fix.course = static_cast<uint16_t>(message.course / 100);
    fix.speed = message.speed;
    fix.satellites = message.sat;
    fix.hdop = message.hdop;
    model.onGPSFix(fix);
}

void Controller::handle(const jivora::SetOdometerAction& message)
{
    int64_t millimetres = 0;
    const int64_t old = model.odometerEstimation.odometer.metres();
    // Within the same kilometre nothing is corrected and nothing reported.
    const bool corrects = message.val / 1000 != old / 1000;
    if (!model.activated || !metresToMillimetres(message.val, millimetres) ||
        (corrects && !mayCarryOut(1))) {
        refuse(message);
        return;
    }
    holdAcknowledge(message, done);
    if (!corrects) {
        nothingToSave();
        return;
    }
    model.odometerEstimation.setOdometer(millimetres);
    kavrin::OdometerAdjustedMsg report;
    report.previousOdometer.set(old);
    report.odometer.set(model.odometerEstimation.odometer.metres());
    sendEvent(report, false);
}

void Controller::handle(const jivora::DockingStateEvent& message)
{
    nothingToSave();
    dockingStabilizer.setValue(message.docked ? ThreeState::Yes : ThreeState::No);
}

void Controller::handle(const jivora::PowerStateEvent& message)
{
    // Nobody acknowledges it: its changes go with the save timer or the next save.
    nothingToSave();
    const ThreeState previous = model.powerState;
    const ThreeState current = message.on ? ThreeState::Yes : ThreeState::No;
    model.setPowerState(current);
    // Switching the power on is the driver's way to ask for activation again.
    if (previous == ThreeState::No && current == ThreeState::Yes && state == NotActivated)
        setState(fleetServerGateway.isConnected() ? ActivationRequested : ConnectingServer);
    if (previous != current && current == ThreeState::No)
        scheduleSave();
}

void Controller::handle(const jivora::RequestLogbookStateAction& message)
{
    acknowledgeRequest(message);
    sendLogbookStateEvent();
}

void Controller::handle(const jivora::RequestPrivacyStateAction& message)
{
    acknowledgeRequest(message);
    sendPrivacyStateEvent();
}

// The UI's answers to the daemon's own actions, and its keep-alives.
void Controller::handle(const jivora::AcknowledgeMessage&)
{
    nothingToSave();
}

void Controller::handle(const jivora::KeepAliveEvent&)
{
    nothingToSave();
}

bool Controller::mayCarryOut(uint32_t messagesToServer)
{
    return gate.mayCarryOut(messagesToServer, fleetServerGateway.freeSendPlaces());
}

uint32_t Controller::messagesOfTripModeChange(int32_t mode) const
{
    const detail::TripReporting& trip = model.tripReporting;
    return trip.state != detail::TripReporting::NoTrip && mode != trip.tripMode ? 1 : 0;
}

void Controller::acknowledgeRequest(const jivora::AActionMessage& action)
{
    holdAcknowledge(action, done);
    nothingToSave();
}

void Controller::refuse(const jivora::AActionMessage& action)
{
    holdAcknowledge(action, refused);
    nothingToSave();
}

} // namespace application
