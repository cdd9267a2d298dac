/*
 * Field lists of the five report events, giving each key its member and its Required or Optional
 * rule. Each list first lets AEventMsg visit its fields, then visits its own keys in ascending
 * order.
 */
#include "fleet_server/messages/report_messages.h"

namespace kavrin {

void StandstillReportMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, startPoint, Required);
    visit(2, duration, Required);
}

void OverspeedReportMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, startPoint, Required);
    visit(2, endPoint, Required);
    visit(3, maxSpeed, Required);
    visit(4, speedLimit, Required);
    visit(5, distance, Required);
}

void PowerReportMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, powerOn, Required);
    visit(2, previousStateDuration, Optional);
}

void TripReportMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, startPoint, Required);
    visit(2, endPoint, Required);
    visit(3, tripMode, Required);
    // The optional point sits between required keys; when it is absent the bytes go straight from
    // key 3 to key 5.
    visit(4, previousEndPoint, Optional);
    visit(5, maxSpeed, Required);
    visit(6, idleStartTime, Optional);
}

void ETAReportMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, etaState, Required);
    visit(2, orderId, Required);
}

} // namespace kavrin
