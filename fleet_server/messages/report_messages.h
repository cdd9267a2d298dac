/*
 * Declares the report events, each a MessageClass with its id and AEventMsg as base, so each also
 * carries the event's update record. visitFields is the one list of key, member and rule for each
 * class. The base is visited first, so a missing update record is reported before any own field.
 * Own fields are still written in key order, before the record's key FF.
 */
#pragma once
// The reports the data model derives, sent to the fleet server as events.

#include "fleet_server/messages/device_messages.h"

namespace kavrin {

// The id 0x1414 is written as the first two bytes, 14 14.
class StandstillReportMsg : public MessageClass<StandstillReportMsg, 0x1414, Direction::ToServer, AEventMsg> {
public:
    POIAttribute startPoint;
    Attribute<int32_t> duration; // seconds, present also when 0

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, startPoint, Required);
        visit(2, duration, Required);
    }
};

class OverspeedReportMsg : public MessageClass<OverspeedReportMsg, 0x141C, Direction::ToServer, AEventMsg> {
public:
    POIAttribute startPoint;
    POIAttribute endPoint;
    Attribute<uint16_t> maxSpeed; // GPS speed unit
    Attribute<uint16_t> speedLimit;
    Attribute<int64_t> distance; // metres

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, startPoint, Required);
        visit(2, endPoint, Required);
        visit(3, maxSpeed, Required);
        visit(4, speedLimit, Required);
        visit(5, distance, Required);
    }
};

class PowerReportMsg : public MessageClass<PowerReportMsg, 0x142C, Direction::ToServer, AEventMsg> {
public:
    Attribute<bool> powerOn;
    Attribute<int32_t> previousStateDuration; // seconds; Absent when undetermined

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, powerOn, Required);
        visit(2, previousStateDuration, Optional);
    }
};

class TripReportMsg : public MessageClass<TripReportMsg, 0x1415, Direction::ToServer, AEventMsg> {
public:
    // Each point is a record of position, time and odometer; a point that is set but lacks one of
    // them makes the whole report fail with "missing attribute".
    POIAttribute startPoint;
    POIAttribute endPoint;
    Attribute<TripMode> tripMode;
    POIAttribute previousEndPoint; // Absent when the previous trip end is not valid
    Attribute<uint16_t> maxSpeed; // GPS speed unit
    Attribute<int32_t> idleStartTime; // seconds since 2000-01-01 UTC; Absent when undetermined

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, startPoint, Required);
        visit(2, endPoint, Required);
        visit(3, tripMode, Required);
        visit(4, previousEndPoint, Optional);
        visit(5, maxSpeed, Required);
        visit(6, idleStartTime, Optional);
    }
};

// Both fields are required, so an ETA report cannot be encoded without its order id.
class ETAReportMsg : public MessageClass<ETAReportMsg, 0x1420, Direction::ToServer, AEventMsg> {
public:
    Attribute<ETAState> etaState;
    Attribute<uint32_t> orderId;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, etaState, Required);
        visit(2, orderId, Required);
    }
};

} // namespace kavrin
