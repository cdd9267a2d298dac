/*
 * Builds the controller's outgoing messages and sends them to the navigation UI, the modem manager
 * and the fleet server. Event messages for the server go through sendEvent, which stamps an update
 * record from the model, hands the message to sendToServer and then restarts the cyclic-update
 * timer. sendToServer filters by activation state, gives acknowledged messages the next outgoing
 * reference and picks an origin that decides whether the queue limit applies. It then encodes the
 * message and passes it to the gateway. Answers to UI actions are not sent when they are decided:
 * holdAcknowledge parks them in the gate, and sendUiAcknowledgements sends the answers it is
 * given. The state-event senders turn model state into the UI's numeric codes.
 */
#include "daemon/controller.h"

#include "daemon/link_time.h"
#include "daemon/message_reference.h"
#include "fleet_server/messages/configuration_messages.h"
#include "fleet_server/messages/device_messages.h"
#include "fleet_server/messages/server_messages.h"
#include "local_messaging/modem_manager/pexal_message.h"
#include "local_messaging/navigation_ui/messages_to_ui.h"
#include "runtime/clock.h"
#include "runtime/exceptions.h"

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace application {

namespace {

// An Unknown value leaves the attribute unset, so it is absent rather than reported as false.
void setKnown(kavrin::Attribute<bool>& attribute, ThreeState value)
{
    if (value != ThreeState::Unknown)
        attribute.set(value == ThreeState::Yes);
}

void fillFix(kavrin::GPSFixAttribute& attribute, const GPSFix& fix, kavrin::GPSState gpsState)
{
    attribute.gpsState.set(gpsState);
    // The signed coordinates travel as their 32-bit pattern.
    attribute.position.latitude.set(static_cast<uint32_t>(fix.position.latitude));
    attribute.position.longitude.set(static_cast<uint32_t>(fix.position.longitude));
    attribute.position.set();
    // The fix time is converted with toLinkTime, like every other time placed in the update
    // record.
    attribute.time.set(toLinkTime(fix.time));
    attribute.course.set(fix.course);
    attribute.speed.set(fix.speed);
    attribute.set();
}

// Trip modes 0, 1 and 2 report as logbook states 2, 8 and 4, the reverse of the mapping
// tripModeOfLogbookMode applies to ChangeLogbookModeAction; any other trip mode reports 16.
uint32_t logbookState(int32_t tripMode)
{
    switch (tripMode) {
    case 0:
        return 2;
    case 1:
        return 8;
    case 2:
        return 4;
    default:
        return 16;
    }
}

} // namespace

// Each message is encoded into its own newly allocated shared message and handed to the gateway
// with the caller's priority flag.
void Controller::sendToNavigationUi(const jivora::AJivoraMessage& message, bool priority)
{
    const auto encoded = boost::make_shared<qrmp::Message>();
    qrmp::AMessage::encode(message, *encoded);
    navigationUiGateway.send(encoded, priority);
}

// Nothing is sent here: the gate stores the answer under the action's id.
void Controller::holdAcknowledge(const jivora::AActionMessage& action, uint32_t error)
{
    gate.holdAnswer(action.actionId, error);
}

void Controller::sendUiAcknowledgements(const std::vector<AcknowledgementGate::UiAnswer>& answers)
{
    for (const AcknowledgementGate::UiAnswer& answer : answers) {
        jivora::AcknowledgeMessage acknowledge;
        acknowledge.actionId = answer.actionId;
        acknowledge.error = answer.error;
        // Every acknowledgement goes out on its own with the priority flag set, while the state
        // events here use false.
        sendToNavigationUi(acknowledge, true);
    }
}

void Controller::sendOrderModifiedEvent(const Order& order, bool remote)
{
    jivora::OrderModifiedEvent event;
    fillOrderData(event.order, order);
    event.remote = remote;
    sendToNavigationUi(event, false);
}

void Controller::sendCurrentWorkingTimeStateEvent()
{
    const TimeKeeping& record = model.timeKeeping;
    jivora::CurrentWorkingTimeStateEvent event;
    switch (record.state) {
    case TimeKeeping::Working:
        event.currentState = 1;
        // Allowed actions use the action codes of requestedWorkingState. Working allows 12 (8
        // pauses, 4 falls to NotWorking), Paused allows 20 (16 resumes, 4 stops), and not working
        // allows only 2 (start).
        event.allowedActions = 12;
        break;
    case TimeKeeping::Paused:
        event.currentState = 2;
        event.allowedActions = 20;
        break;
    default:
        event.currentState = 3;
        event.allowedActions = 2;
        break;
    }
    event.lastAction = record.lastAction;
    event.startOfWork = record.startOfWork;
    event.endOfWork = record.endOfWork;
    event.startOfLastPause = record.startOfLastPause;
    event.endOfLastPause = record.endOfLastPause;
    sendToNavigationUi(event, false);
}

void Controller::sendLogbookStateEvent()
{
    jivora::LogbookStateEvent event;
    event.cOdo = model.odometerEstimation.odometer.metres();
    event.state = logbookState(model.tripReporting.tripMode);
    // 14 adds bit 4, which selects trip mode 2, to the 2 and 8 of modes 0 and 1.
    event.aModes = model.tripMode2Allowed ? 14 : 10;
    POI start;
    POI end;
    model.tripReporting.getCurrentTrip(start, end);
    event.valid = start.valid && end.valid;
    event.started = start.time;
    // If either end is invalid, valid is false but the duration and distances are still filled in
    // from whatever the trip returned.
    event.dur = end.time - start.time;
    // GPS distance only, each end in whole metres before subtracting.
    event.dist = end.odometer.distance / 1000 - start.odometer.distance / 1000;
    // The odometer at the trip's start. For example, an end reading of 15000 m with ends of 1200
    // mm and 5400 mm gives dist 5 - 1 = 4 and odo 14996.
    event.odo = end.odometer.metres() - event.dist;
    sendToNavigationUi(event, false);
}

void Controller::sendConnectionStateEvent()
{
    jivora::ConnectionStateEvent event;
    event.connected = fleetServerGateway.isConnected();
    sendToNavigationUi(event, false);
}

void Controller::sendActivationStateEvent()
{
    jivora::ActivationStateEvent event;
    // model.activated is checked first, so an activated model reports 4 whatever the connection
    // state; states other than the three named report 1.
    if (model.activated || state == LoggedIn)
        event.state = 4;
    else if (state == ActivationRequested)
        event.state = 2;
    else if (state == NotActivated)
        event.state = 3;
    else
        event.state = 1;
    sendToNavigationUi(event, false);
}

void Controller::sendFeaturesInfoEvent()
{
    jivora::FeaturesInfoEvent event;
    event.wtr = model.workingTimeEnabled;
    event.logbook = model.logbookEnabled;
    event.askDriverId = model.askDriverId;
    // The GPS feed is always reported as off.
    event.gpsFeed = false;
    sendToNavigationUi(event, false);
}

void Controller::sendPrivacyStateEvent()
{
    jivora::PrivacyStateEvent event;
    // An Unknown privacy state reports as off.
    event.pm = model.getPrivacyState() == ThreeState::Yes;
    sendToNavigationUi(event, false);
}

void Controller::fillOrderData(jivora::OrderData& record, const Order& order) const
{
    record.id = order.id;
    record.type = order.type;
    record.state = static_cast<uint32_t>(order.state);
    record.recvAt = order.receivedAt;
    record.lmt = order.lastModified;
    record.as = order.activeState;
    record.aas = order.allowedActiveStates;
    // Microdegrees to the UI's 1/100000 degree, truncated toward zero.
    record.dest.latitude = order.destination.latitude / 10;
    // Division truncates toward zero, so -123456789 microdegrees becomes -12345678.
    record.dest.longitude = order.destination.longitude / 10;
    record.pa = order.plannedArrivalTime;
    record.num = order.number;
    record.text = order.text;
    record.destDesc = order.destinationDescription;
    // The record is cleared before the entries are appended, so a reused record never keeps
    // another order's numbers.
    record.tn.clear();
    for (const TelephoneBookEntry& entry : order.telephoneBook)
        record.tn.emplace_back(entry.number, entry.name);
}

void Controller::fillTextMessageData(jivora::TextMessageData& record, const TextMessage& message) const
{
    record.id = message.id;
    record.read = message.read;
    record.text = message.text;
}

void Controller::fillStatusData(jivora::StatusData& record, const Status& status, uint32_t listType) const
{
    record.id = status.id;
    record.type = listType;
    record.text = status.text;
}

bool Controller::isSendAllowed(const kavrin::AKavrinMessage& message) const
{
    // Once activated, every message may go; before that, only the five listed ids may.
    if (model.activated)
        return true;
    switch (message.messageId()) {
    case kavrin::ActivationRequestMsg::id:
    case kavrin::EchoRequest::id:
    case kavrin::MacroMsg::id:
    case kavrin::DebugResponseMsg::id:
    case kavrin::PositionResponseMsg::id:
        return true;
    default:
        return false;
    }
}

void Controller::sendToServer(kavrin::AKavrinMessage& message, bool unacknowledged)
{
    // A refused message is dropped without a word, and no reference is used up.
    if (!isSendAllowed(message))
        return;
    bool startsHistory = false;
    // An unacknowledged message carries no reference at all, so the counter is left alone.
    if (unacknowledged) {
        message.messageReference.clear();
    } else {
        message.messageReference.set(outgoingReferences.next());
        startsHistory = message.messageReference.value() == 0;
        // Until the new block is saved, the link writes nothing that carries
        // a reference: a restart could hand this one out again.
        if (outgoingReferences.reservationUnsaved())
            fleetServerGateway.holdAcknowledgedMessages(true);
    }
    // While the server is being answered, every message counts as an answer.
    kavrin::detail::Origin origin = answeringServer ? kavrin::detail::Origin::Answer : kavrin::detail::Origin::Own;
    // Beyond what its action reserved (a miscount, reported), a message goes
    // past the queue's limit: nothing an action queued after its "done" may
    // be lost.
    if (origin == kavrin::detail::Origin::Own && !unacknowledged && !gate.ownMessageWithinReservation())
        origin = kavrin::detail::Origin::Answer;
    // This is checked before the send, so it describes the queue the message actually met.
    const bool queueFull = origin == kavrin::detail::Origin::Own && fleetServerGateway.freeSendPlaces() == 0;
    try {
        kavrin::Message encoded(0);
        message.toMessage(encoded);
        const auto buffer = boost::make_shared<Buffer>(0, 200);
        encoded.toBuffer(*buffer);
        fleetServerGateway.send(buffer, unacknowledged ? 1 : 0, origin, startsHistory);
    } catch (const std::runtime_error&) {
        // A message that cannot be written is lost, and so is a report of
        // the device's own that finds the queue full, counted; its reference
        // goes to the next one.
        if (queueFull)
            gate.ownMessageDropped();
        return;
    }
    // The reference counts as used only after the gateway has accepted the message.
    if (!unacknowledged)
        outgoingReferences.taken();
}

// Every event restarts the cyclic timer, so a cyclic update goes out only after a full interval
// with no other event.
void Controller::sendEvent(kavrin::AEventMsg& message, bool unacknowledged)
{
    fillUpdateRecord(message);
    sendToServer(message, unacknowledged);
    rearmCyclicUpdate();
}

void Controller::fillUpdateRecord(kavrin::AEventMsg& message) const
{
    kavrin::UpdateRecordAttribute& record = message.updateRecord;
    // The record's time is the send time, not the time of the fix.
    record.time.set(toLinkTime(io::nowSeconds()));
    const bool currentValid = model.currentFix.valid;
    // The current fix is used if it is valid, otherwise the last valid one; if neither is valid,
    // the GPS fix attribute stays unset.
    const GPSFix& fix = currentValid ? model.currentFix : model.lastValidFix;
    if (fix.valid)
        fillFix(record.gpsFix, fix, currentValid ? kavrin::GPSState::Current : kavrin::GPSState::LastValid);
    record.odometer.set(model.odometerEstimation.odometer.metres());
    record.tripMode.set(static_cast<kavrin::TripMode>(model.tripReporting.tripMode));
    uint64_t distance = 0;
    uint32_t eta = 0;
    uint32_t orderId = 0;
    if (model.etaReporting.query(distance, eta, orderId)) {
        record.etaInfo.orderId.set(orderId);
        record.etaInfo.distance.set(static_cast<int64_t>(distance));
        record.etaInfo.eta.set(toLinkTime(eta));
        record.etaInfo.set();
    }
    setKnown(record.stationary, model.movementDetector.state);
    setKnown(record.docked, model.dockingState);
    setKnown(record.powerOn, model.powerState);
    // The last docked fix is added only when the vehicle is known to be undocked.
    if (model.dockingState == ThreeState::No && model.lastDockedFix.valid)
        fillFix(record.lastDockedGpsFix, model.lastDockedFix, kavrin::GPSState::LastValid);
    setKnown(record.privacyMode, model.getPrivacyState());
    record.set();
}

void Controller::sendOrderWorkflow(const Order& order, uint32_t stateCode, const std::string& text)
{
    kavrin::OrderWorkflowMsg message;
    message.orderId.set(order.id);
    // Order type 2 goes on the wire as 2, type 3 as 1, and every other type as 0.
    const uint32_t wireType = order.type == 2 ? 2 : order.type == 3 ? 1 : 0;
    message.orderType.set(static_cast<kavrin::OrderType>(wireType));
    message.orderState.set(static_cast<kavrin::OrderState>(stateCode));
    if (!text.empty())
        message.reason.set(text);
    sendEvent(message, false);
}

void Controller::sendTextMessageWorkflow(const TextMessage& textMessage, uint32_t stateCode)
{
    kavrin::TextMessageWorkflowMsg message;
    message.textMessageId.set(textMessage.id);
    message.textMessageState.set(static_cast<kavrin::TextMessageState>(stateCode));
    sendEvent(message, false);
}

void Controller::sendConfigurationAck(const kavrin::ACfgMsg& configuration)
{
    kavrin::ConfigurationAckMsg message;
    message.configurationReference.set(configuration.configurationReference.value());
    sendToServer(message, false);
}

void Controller::rearmCyclicUpdate()
{
    if (state >= LoggedIn) {
        // gprs equal to 1 selects the home interval; any other value selects the other one.
        const uint32_t interval = gprs == 1 ? model.cyclicUpdateIntervalHome : model.cyclicUpdateIntervalOther;
        // The signed cast turns a zero interval, or one above the int32 range, into a value that
        // stops the timer. For example, 0x80000000 becomes negative.
        const int32_t seconds = static_cast<int32_t>(interval);
        if (seconds > 0) {
            // The seconds are converted to milliseconds for the timer.
            cyclicUpdateTimer.start(static_cast<uint64_t>(seconds) * 1000);
            return;
        }
    }
    cyclicUpdateTimer.stop();
}

void Controller::onCyclicUpdateTimer()
{
    // Before login, the timer firing sends nothing and does not restart the timer.
    if (state < LoggedIn)
        return;
    kavrin::CyclicUpdateMsg update;
    // The update is sent unacknowledged, so it takes no reference; sendEvent restarts the timer
    // for the next round.
    sendEvent(update, true);
}

// Works like sendToNavigationUi, but through the modem manager's gateway.
void Controller::sendToModemManager(const pexal::APexalMessage& message, bool priority)
{
    const auto encoded = boost::make_shared<qrmp::Message>();
    qrmp::AMessage::encode(message, *encoded);
    modemManagerGateway.send(encoded, priority);
}

} // namespace application
