#include "daemon/controller.h"
#include "daemon/inbox_workflow_codes.h"

#include "daemon/inbox_entity_senders.h"
#include "daemon/link_time.h"
#include "daemon/message_reference_queue.h"
#include "fleet_server/messages/configuration_messages.h"
#include "fleet_server/messages/device_messages.h"
#include "fleet_server/messages/server_messages.h"
#include "local_messaging/modem_manager/commands.h"
#include "local_messaging/navigation_ui/messages_to_ui.h"
#include "model/device_id.h"
#include "model/version.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"

#include <algorithm>
#include <optional>

namespace application {

namespace {

// Macro messages inside macro messages are followed this deep, no deeper.
constexpr uint32_t macroDepthLimit = 4;
// More than this many orders, or text messages, and the oldest goes.
constexpr size_t inboxLimit = 24;
// A byte array of this size or more cannot be encoded.
constexpr uint32_t largestByteArray = 0x3FFF;
// What a debug answer repeats of the navigation UI's texts, which the UI
// chooses: a version, a build and a serial number are far shorter, and a
// unit of debug requests must not make megabytes of answers.
constexpr size_t debugTextLength = 64;
constexpr uint64_t restartDelayMs = 3000;

// Field lengths the inbox keeps of what the server sends.
constexpr size_t orderNumberLength = 20;
constexpr size_t orderTextLength = 500;
constexpr size_t destinationDescriptionLength = 200;
constexpr size_t telephoneFieldLength = 32;
constexpr size_t textMessageLength = 700;

// A configuration setting: Set takes the value, Null the default, Absent
// leaves it. Whether the setting was present.
template <class T, class NodeT, class Target>
bool applySetting(const kavrin::Attribute<T, NodeT>& field, Target& target, Target byDefault)
{
    switch (field.state()) {
    case kavrin::AAttribute::Set:
        target = static_cast<Target>(field.value());
        return true;
    case kavrin::AAttribute::Null:
        target = byDefault;
        return true;
    default:
        return false;
    }
}

bool isPresent(const kavrin::AAttribute& field)
{
    return field.state() != kavrin::AAttribute::Absent;
}

bool isSet(const kavrin::AAttribute& field)
{
    return field.state() == kavrin::AAttribute::Set;
}

uint32_t toUnixTime(int32_t linkTime)
{
    return static_cast<uint32_t>(linkTime) + linkEpochUnixSeconds;
}

// The signed microdegrees travel as their 32-bit pattern.
void setDestination(Order& order, const kavrin::DestinationAttribute& destination)
{
    order.destination.set(static_cast<int32_t>(destination.position.latitude.value()),
                          static_cast<int32_t>(destination.position.longitude.value()));
    order.destinationDescription = destination.description.value().substr(0, destinationDescriptionLength);
}

void clearDestination(Order& order)
{
    order.destination.clear();
    order.destinationDescription.clear();
}

void setTelephoneBook(Order& order, const kavrin::ListAttribute<kavrin::TelephoneNumberAttribute>& numbers)
{
    order.telephoneBook.clear();
    for (const kavrin::TelephoneNumberAttribute& element : numbers.elements())
        order.telephoneBook.emplace_back(element.number.value().substr(0, telephoneFieldLength),
                                         isSet(element.name) ? element.name.value().substr(0, telephoneFieldLength)
                                                             : std::string());
}

// The data model's order type for the wire's.
uint32_t orderTypeOf(kavrin::OrderType wireType)
{
    switch (static_cast<uint32_t>(wireType)) {
    case 1:
        return 3;
    case 2:
        return 2;
    default:
        return 1;
    }
}

Order orderFrom(const kavrin::OrderMsg& message, uint32_t now, uint32_t sequenceNumber)
{
    Order order(message.orderId.value());
    order.number = message.orderNumber.value().substr(0, orderNumberLength);
    order.text = message.text.value().substr(0, orderTextLength);
    // Step 1 is always selectable: a started order begins there.
    order.allowedActiveStates = (message.allowedActiveStates.value() & 0x1f) | 1;
    order.activeState = 1;
    order.state = message.acceptanceRequired.value() ? Order::NewNeedsAcceptance : Order::New;
    order.receivedAt = now;
    order.lastModified = now;
    order.sequenceNumber = sequenceNumber;
    order.type = orderTypeOf(message.orderType.value());
    if (isSet(message.destination))
        setDestination(order, message.destination);
    setTelephoneBook(order, message.telephoneNumbers);
    order.plannedArrivalTime = isSet(message.plannedArrivalTime) ? toUnixTime(message.plannedArrivalTime.value()) : 0;
    return order;
}

// The entity received longest ago, by the sequence numbers that order the inbox.
template <class Map>
typename Map::iterator oldestOf(Map& entities)
{
    return std::min_element(entities.begin(), entities.end(), [](const auto& a, const auto& b) {
        return a.second.sequenceNumber < b.second.sequenceNumber;
    });
}

// Replaces a status list as configured; whether the list was present.
bool replaceStatuses(const kavrin::AStatusCfgMsg& message, EntityMap<Status>& list)
{
    if (!isPresent(message.statuses))
        return false;
    list.clear();
    // Of elements with equal ids the first one counts.
    for (const kavrin::StatusAttribute& element : message.statuses.elements())
        list.insert(Status(element.statusId.value(), element.text.value()));
    return true;
}

} // namespace

void Controller::onServerMessage(const Buffer& payload)
{
    // Behind a reset that wipes, nothing is handled or acknowledged: the
    // server sends it again after the restart, and it is handled on the
    // wiped files.
    if (gate.isWipePending())
        return;
    boost::shared_ptr<kavrin::AKavrinMessage> message;
    std::optional<uint32_t> reference;
    try {
        kavrin::Message decoded(0);
        decoded.fromBuffer(payload);
        if (leftForNoRoom(decoded.messageId()))
            return;
        reference = referenceOf(decoded);
        if (reference && !receivedReferences.take(*reference, !insideReferencedMessage))
            return; // seen before
        message = kavrin::AKavrinMessage::fromMessage(decoded);
        // Unbounded nesting would exhaust the stack; a macro beyond the limit
        // is refused like any message that cannot be taken in.
        if (message->messageId() == kavrin::MacroMsg::id && macroDepth >= macroDepthLimit)
            throw ParseException("macro messages nested too deeply");
    } catch (const ParseException& failure) {
        if (!leftForNoRoom(0))
            sendErrorMessage(failure.what(), payload);
        return;
    }
    // Like a repeat or a payload that does not decode, a filtered message is
    // not handled and needs no save: its reference in the history waits for
    // the next one.
    if (!isReceiveAllowed(*message))
        return;
    // A message inside one that carries a reference comes again only with it.
    const bool enclosing = insideReferencedMessage;
    insideReferencedMessage = enclosing || reference.has_value();
    handleSaving([&] { message->accept(*this); });
    insideReferencedMessage = enclosing;
}

void Controller::sendErrorMessage(const std::string& text, const Buffer& payload)
{
    kavrin::ErrorMsg error;
    error.errorCode.set(kavrin::ErrorCode::ParseError);
    error.time.set(toLinkTime(io::nowSeconds()));
    error.version.set(getVersion());
    error.errorText.set(text);
    // A payload too large for a byte array would keep the whole answer from
    // being encoded; the server still hears of the failure without it.
    if (payload.length() <= largestByteArray)
        error.messageData.set(payload);
    answerRequest([&] { sendToServer(error, false); });
}

void Controller::answerRequest(const std::function<void()>& send)
{
    send();
    gate.passMustSave();
}

bool Controller::isReceiveAllowed(const kavrin::AKavrinMessage& message) const
{
    if (model.activated)
        return true;
    switch (message.messageId()) {
    case kavrin::ResetMsg::id:
    case kavrin::ActivationResponseMsg::id:
    case kavrin::EchoRequest::id:
    case kavrin::MacroMsg::id:
    case kavrin::DebugRequestMsg::id:
    case kavrin::PositionRequestMsg::id:
        return true;
    default:
        return false;
    }
}

void Controller::sendOrderDeletedEvent(uint32_t orderId)
{
    jivora::OrderDeletedEvent event;
    event.orderId = orderId;
    event.remote = true;
    sendToNavigationUi(event, false);
}

void Controller::sendTextMessageDeletedEvent(uint32_t textMessageId)
{
    jivora::TextMessageDeletedEvent event;
    event.msgId = textMessageId;
    event.remote = true;
    sendToNavigationUi(event, false);
}

void Controller::handle(const kavrin::MacroMsg& message)
{
    struct Nesting {
        explicit Nesting(uint32_t& depth) : depth_(depth) { ++depth_; }
        ~Nesting() { --depth_; }
        uint32_t& depth_;
    } nesting(macroDepth);
    // Each message inside decides for itself.
    nothingToSave();
    for (const kavrin::Attribute<Buffer>& element : message.messages.elements())
        onServerMessage(element.value());
}

bool Controller::leftForNoRoom(uint16_t messageId)
{
    // A macro message answers nothing itself: the messages inside it are
    // counted one by one.
    if (macroDepth == 0 || messageId == kavrin::MacroMsg::id ||
        fleetServerGateway.answerBytesQueued() - unitAnswersBegan < kavrin::Gateway::unitAnswerRoom)
        return false;
    // Left out, and told to the server in the one ErrorMsg at the unit's end;
    // its reference stays unrecorded, so that the message sent again on its
    // own is handled then.
    ++unitMessagesLeft;
    return true;
}

void Controller::handle(const kavrin::EchoRequest& message)
{
    kavrin::EchoResponse response;
    response.requestReference.set(message.requestReference.value());
    if (isSet(message.text))
        response.text.set(message.text.value());
    if (isSet(message.data))
        response.data.set(message.data.value());
    // A request changes nothing stored; only its answer needs the disk.
    nothingToSave();
    answerRequest([&] { sendToServer(response, false); });
}

void Controller::handle(const kavrin::EchoResponse&)
{
    nothingToSave();
}

void Controller::handle(const kavrin::ActivationResponseMsg& message)
{
    // Only an answer to a request this link carried counts.
    if (state <= ConnectingServer) {
        nothingToSave();
        return;
    }
    model.activated = message.activated.value();
    setState(model.activated ? LoggedIn : NotActivated);
}

void Controller::handle(const kavrin::DebugRequestMsg& message)
{
    kavrin::DebugResponseMsg response;
    response.requestReference.set(message.requestReference.value());
    response.time.set(toLinkTime(io::nowSeconds()));
    response.version.set(getVersion());
    response.deviceId.set(getDeviceId());
    response.simId.set(model.simId);
    response.activated.set(model.activated);
    response.reserved.set(std::string());
    response.powerOn.set(model.powerState == ThreeState::Yes);
    response.docked.set(model.dockingState == ThreeState::Yes);
    response.uiVersion.set(jvVersion.substr(0, debugTextLength));
    response.uiBuild.set(jvBuild.substr(0, debugTextLength));
    response.serialNumber.set(snr.substr(0, debugTextLength));
    // The factor is kept within a narrow range around 1, so the product fits.
    response.odometerCorrection.set(static_cast<int32_t>(model.odometerEstimation.correctionFactor * 1000000.0));
    nothingToSave();
    answerRequest([&] { sendToServer(response, false); });
}

void Controller::handle(const kavrin::OrderMsg& message)
{
    const uint32_t id = message.orderId.value();
    const auto stored = model.orders.find(id);
    if (stored != model.orders.end()) {
        model.orders.erase(stored);
        sendOrderDeletedEvent(id);
    }
    while (model.orders.size() > inboxLimit) {
        const auto oldest = oldestOf(model.orders);
        sendOrderWorkflow(oldest->second, orderDropped, std::string());
        sendOrderDeletedEvent(oldest->second.id);
        model.orders.erase(oldest);
    }
    if (id != 0) {
        const Order& order =
            model.orders.insert(orderFrom(message, io::nowSeconds(), model.generator.next())).first->second;
        sendOrderWorkflow(order, orderReceived, std::string());
        InboxEntityReceivedEventSender sender(*this);
        order.accept(sender);
    }
}

void Controller::handle(const kavrin::UpdateOrderMsg& message)
{
    const auto found = model.orders.find(message.orderId.value());
    if (found == model.orders.end()) {
        nothingToSave();
        return;
    }
    Order& order = found->second;
    if (isSet(message.orderNumber))
        order.number = message.orderNumber.value().substr(0, orderNumberLength);
    if (isSet(message.text))
        order.text = message.text.value().substr(0, orderTextLength);
    if (isSet(message.plannedArrivalTime))
        order.plannedArrivalTime = toUnixTime(message.plannedArrivalTime.value());
    else if (isPresent(message.plannedArrivalTime))
        order.plannedArrivalTime = 0;
    if (isPresent(message.telephoneNumbers))
        setTelephoneBook(order, message.telephoneNumbers); // Null leaves it empty
    if (isSet(message.destination))
        setDestination(order, message.destination);
    else if (isPresent(message.destination))
        clearDestination(order);
    sendOrderModifiedEvent(order, true);
}

void Controller::handle(const kavrin::CancelOrderMsg& message)
{
    const auto found = model.orders.find(message.orderId.value());
    if (found == model.orders.end()) {
        nothingToSave();
        return;
    }
    if (found->second.isRead()) {
        if (found->second.cancel(true))
            sendOrderModifiedEvent(found->second, true);
    } else {
        // The driver never saw it: it simply goes.
        const uint32_t id = found->second.id;
        model.orders.erase(found);
        sendOrderDeletedEvent(id);
    }
}

void Controller::handle(const kavrin::DeleteOrderMsg& message)
{
    const auto found = model.orders.find(message.orderId.value());
    if (found == model.orders.end()) {
        nothingToSave();
        return;
    }
    const uint32_t id = found->second.id;
    model.orders.erase(found);
    sendOrderDeletedEvent(id);
}

void Controller::handle(const kavrin::DeleteAllOrdersMsg&)
{
    for (const auto& entry : model.orders)
        sendOrderDeletedEvent(entry.first);
    model.orders.clear();
}

void Controller::handle(const kavrin::KVTextMessageMsg& message)
{
    const uint32_t id = message.textMessageId.value();
    const auto stored = model.textMessages.find(id);
    if (stored != model.textMessages.end()) {
        model.textMessages.erase(stored);
        sendTextMessageDeletedEvent(id);
    }
    while (model.textMessages.size() > inboxLimit) {
        const auto oldest = oldestOf(model.textMessages);
        sendTextMessageWorkflow(oldest->second, textMessageDropped);
        sendTextMessageDeletedEvent(oldest->second.id);
        model.textMessages.erase(oldest);
    }
    if (id != 0) {
        TextMessage created(id);
        created.text = message.text.value().substr(0, textMessageLength);
        created.sequenceNumber = model.generator.next();
        created.receivedAt = io::nowSeconds();
        created.lastModified = created.receivedAt;
        const TextMessage& textMessage = model.textMessages.insert(created).first->second;
        sendTextMessageWorkflow(textMessage, textMessageReceived);
        InboxEntityReceivedEventSender sender(*this);
        textMessage.accept(sender);
    }
}

void Controller::handle(const kavrin::UpdateTextMessageMsg& message)
{
    const auto found = model.textMessages.find(message.textMessageId.value());
    if (found == model.textMessages.end()) {
        nothingToSave();
        return;
    }
    if (isSet(message.text))
        found->second.text = message.text.value().substr(0, textMessageLength);
    jivora::TextMessageModifiedEvent event;
    fillTextMessageData(event.msg, found->second);
    event.remote = true;
    sendToNavigationUi(event, false);
}

void Controller::handle(const kavrin::DeleteTextMessageMsg& message)
{
    const auto found = model.textMessages.find(message.textMessageId.value());
    if (found == model.textMessages.end()) {
        nothingToSave();
        return;
    }
    const uint32_t id = found->second.id;
    model.textMessages.erase(found);
    sendTextMessageDeletedEvent(id);
}

void Controller::handle(const kavrin::DeleteAllTextMessagesMsg&)
{
    for (const auto& entry : model.textMessages)
        sendTextMessageDeletedEvent(entry.first);
    model.textMessages.clear();
}

void Controller::handle(const kavrin::ResetMsg& message)
{
    // A second reset does not postpone the restart. Behind a reset that
    // wipes, none is handled (onServerMessage).
    if (message.wipeData.value()) {
        // The wipe settles everything received up to the reset.
        if (gate.wipePending())
            fleetServerGateway.releaseAcknowledgements();
        // Its acknowledgement may go down with the link: the next run must
        // know the copy the server sends again. A reference 0 empties the
        // history and tells no copy apart.
        if (isSet(message.messageReference) && message.messageReference.value() != 0)
            wipingReset = message.messageReference.value();
    }
    if (!restartTimer.isActive())
        restartTimer.start(restartDelayMs);
    nothingToSave();
}

void Controller::handle(const kavrin::UICfgMsg& message)
{
    sendConfigurationAck(message);
    applySetting(message.askDriverId, model.askDriverId, false);
    applySetting(message.logbookEnabled, model.logbookEnabled, false);
    applySetting(message.tripMode2Allowed, model.tripMode2Allowed, false);
    if (applySetting(message.workingTimeEnabled, model.workingTimeEnabled, false) && !model.workingTimeEnabled)
        model.timeKeeping.clear();
    applySetting(message.tripModeFollowsWorkingTime, model.tripModeFollowsWorkingTime, false);
    applySetting(message.privacyModeEnabled, model.privacyModeEnabled, false);
    // Without logbook, and without working time setting it, the trip mode is
    // not the driver's to choose.
    if (!model.logbookEnabled && !(model.workingTimeEnabled && model.tripModeFollowsWorkingTime))
        model.tripReporting.setTripMode(3);
    sendFeaturesInfoEvent();
    sendPrivacyStateEvent();
    sendCurrentWorkingTimeStateEvent();
    sendLogbookStateEvent();
}

void Controller::handle(const kavrin::NetworkCfgMsg& message)
{
    sendConfigurationAck(message);
    if (isPresent(message.serverAddresses)) {
        model.serverAddresses.clear();
        for (const kavrin::Attribute<std::string>& text : message.serverAddresses.elements()) {
            try {
                model.serverAddresses.push_back(io::Address::parse(text.value()));
            } catch (const ParseException&) {
                // Not an address: the others still count.
            }
        }
    }
    if (applySetting(message.preferredOperators, model.preferredOperators, std::string())) {
        pexal::SetPreferredOperatorList operators;
        operators.seqNr = 0;
        operators.plmn = model.preferredOperators;
        sendToModemManager(operators, false);
    }
}

void Controller::handle(const kavrin::CyclicUpdateCfgMsg& message)
{
    sendConfigurationAck(message);
    applySetting(message.primaryInterval, model.cyclicUpdateIntervalHome, uint32_t{0});
    applySetting(message.secondaryInterval, model.cyclicUpdateIntervalOther, uint32_t{0});
    rearmCyclicUpdate();
}

void Controller::handle(const kavrin::StatusCfgMsg& message)
{
    sendConfigurationAck(message);
    if (replaceStatuses(message, model.statuses)) {
        jivora::StatusListUpdatedEvent event;
        event.type = 2;
        sendToNavigationUi(event, false);
    }
}

void Controller::handle(const kavrin::OrderStatusCfgMsg& message)
{
    sendConfigurationAck(message);
    if (replaceStatuses(message, model.orderStatuses)) {
        jivora::StatusListUpdatedEvent event;
        event.type = 1;
        sendToNavigationUi(event, false);
    }
}

void Controller::handle(const kavrin::TripReportCfgMsg& message)
{
    sendConfigurationAck(message);
    detail::TripReporting& trips = model.tripReporting;
    bool enabled = false;
    if (applySetting(message.enabled, enabled, false))
        trips.setEnabled(enabled);
    applySetting(message.minimumDuration, trips.minimumDuration, uint32_t{60});
    applySetting(message.minimumDistance, trips.minimumDistance, uint32_t{500});
    applySetting(message.powerOffTimeout, trips.powerStopDelay, uint32_t{180});
    applySetting(message.standstillTimeout, trips.standstillStopDelay, uint32_t{600});
}

void Controller::handle(const kavrin::StandstillReportCfgMsg& message)
{
    sendConfigurationAck(message);
    detail::StandstillReporting& standstills = model.standstillReporting;
    applySetting(message.enabled, standstills.enabled, false);
    applySetting(message.minimumDuration, standstills.minimumDuration, uint32_t{300});
    applySetting(message.maximumDistance, standstills.maximumDistance, uint32_t{5000});
}

void Controller::handle(const kavrin::OverspeedReportCfgMsg& message)
{
    sendConfigurationAck(message);
    applySetting(message.enabled, model.overspeedReporting.enabled, false);
    uint16_t speedLimit = 0;
    if (applySetting(message.speedLimit, speedLimit, uint16_t{100}))
        model.overspeedDetector.setSpeedLimit(speedLimit);
    applySetting(message.minimumDuration, model.overspeedReporting.minimumDuration, uint32_t{60});
}

void Controller::handle(const kavrin::PowerReportCfgMsg& message)
{
    sendConfigurationAck(message);
    applySetting(message.enabled, model.powerReporting.enabled, false);
}

void Controller::handle(const kavrin::ETAReportCfgMsg& message)
{
    sendConfigurationAck(message);
    applySetting(message.enabled, model.etaReporting.enabled, false);
}

void Controller::handle(const kavrin::PositionRequestMsg& message)
{
    // The position itself travels in the update record.
    kavrin::PositionResponseMsg response;
    response.requestReference.set(message.requestReference.value());
    nothingToSave();
    answerRequest([&] { sendEvent(response, false); });
}

} // namespace application
