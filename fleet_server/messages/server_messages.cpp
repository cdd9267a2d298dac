/*
 * Out-of-line field lists of the server's messages. Each starts with the base's visit, then pairs
 * every key with its member and rule. Creating and changing an order differ. OrderMsg marks
 * destination, arrival time and telephone numbers Optional, so a Null there fails to parse.
 * UpdateOrderMsg marks the same keys Nullable.
 */
#include "fleet_server/messages/server_messages.h"

namespace kavrin {

void MacroMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, messages, Required);
}

void AEchoMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, requestReference, Required);
    // Text and data are Optional, so an echo needs only its request reference.
    visit(2, text, Optional);
    visit(3, data, Optional);
}

void ActivationResponseMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, activated, Required);
}

void DebugRequestMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(255, requestReference, Required);
}

void OrderMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, orderId, Required);
    visit(2, orderNumber, Required);
    visit(3, orderType, Required);
    visit(4, text, Required);
    visit(5, allowedActiveStates, Required);
    visit(6, destination, Optional);
    visit(7, acceptanceRequired, Required);
    visit(8, plannedArrivalTime, Optional);
    visit(9, telephoneNumbers, Optional);
}

void UpdateOrderMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, orderId, Required);
    // Keys 3, 5 and 7 are not visited, so an update carries no type, active states or acceptance;
    // those keys are skipped when read.
    visit(2, orderNumber, Optional);
    visit(4, text, Optional);
    visit(6, destination, Nullable);
    visit(8, plannedArrivalTime, Nullable);
    visit(9, telephoneNumbers, Nullable);
}

void CancelOrderMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, orderId, Required);
}

void DeleteOrderMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, orderId, Required);
}

void KVTextMessageMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, textMessageId, Required);
    visit(2, text, Required);
}

void UpdateTextMessageMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, textMessageId, Required);
    visit(2, text, Optional);
}

void DeleteTextMessageMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, textMessageId, Required);
}

void ResetMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, wipeData, Required);
}

void PositionRequestMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, requestReference, Required);
}

} // namespace kavrin
