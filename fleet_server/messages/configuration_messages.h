/*
 * Declares the configuration messages as a small hierarchy. ACfgMsg adds the configuration
 * reference and AStatusCfgMsg a list of statuses; the concrete classes bind an id and the ToDevice
 * direction through MessageClass and add their settings. Each visitFields calls its base's first,
 * so the reference is visited before any setting. The direction makes these classes parse but
 * refuse toMessage with "not implemented".
 */
#pragma once
// Configuration sent by the fleet server. Every setting is nullable and
// optional: Set is a new value, Null the default, Absent leaves it unchanged.

#include "fleet_server/kavrin_message.h"
#include "fleet_server/list_attribute.h"
#include "fleet_server/record_attributes.h"

#include <string>

namespace kavrin {

// Carries no id; the concrete classes name it as the base argument of MessageClass.
class ACfgMsg : public AKavrinMessage {
public:
    // Returned in the acknowledgement of this configuration.
    Attribute<uint32_t> configurationReference;

protected:
    // Key 255 is Required even though every setting is optional, so a configuration always carries
    // the reference its acknowledgement returns.
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(255, configurationReference, Required);
    }
};

class AStatusCfgMsg : public ACfgMsg {
public:
    // An empty list decodes as Set with no elements, distinct from Null, which asks for the
    // default.
    ListAttribute<StatusAttribute> statuses;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        ACfgMsg::visitFields(visit);
        visit(1, statuses, Nullable);
    }
};

// Keys 1 to 5 and 7 carry settings; key 6 has no field.
class UICfgMsg : public MessageClass<UICfgMsg, 0x1421, Direction::ToDevice, ACfgMsg> {
public:
    Attribute<bool> askDriverId;
    Attribute<bool> logbookEnabled;
    Attribute<bool> tripMode2Allowed;
    Attribute<bool> workingTimeEnabled;
    Attribute<bool> tripModeFollowsWorkingTime;
    Attribute<bool> privacyModeEnabled;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        ACfgMsg::visitFields(visit);
        visit(1, askDriverId, Nullable);
        visit(2, logbookEnabled, Nullable);
        visit(3, tripMode2Allowed, Nullable);
        visit(4, workingTimeEnabled, Nullable);
        visit(5, tripModeFollowsWorkingTime, Nullable);
        visit(7, privacyModeEnabled, Nullable);
    }
};

class NetworkCfgMsg : public MessageClass<NetworkCfgMsg, 0x1422, Direction::ToDevice, ACfgMsg> {
public:
    // "dotted IPv4 address:port" texts, not checked here.
    ListAttribute<Attribute<std::string> > serverAddresses;
    Attribute<std::string> preferredOperators;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        ACfgMsg::visitFields(visit);
        // Key 2 has no field, so whatever it holds is ignored.
        visit(1, serverAddresses, Nullable);
        visit(3, preferredOperators, Nullable);
    }
};

class CyclicUpdateCfgMsg : public MessageClass<CyclicUpdateCfgMsg, 0x1424, Direction::ToDevice, ACfgMsg> {
public:
    Attribute<int32_t> primaryInterval; // seconds; 0 or less: no cyclic update
    Attribute<int32_t> secondaryInterval;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        ACfgMsg::visitFields(visit);
        visit(1, primaryInterval, Nullable);
        visit(2, secondaryInterval, Nullable);
    }
};

// No body: the status list and the reference come from AStatusCfgMsg; only the id, and so the
// overload accept reaches, tells it from OrderStatusCfgMsg.
class StatusCfgMsg : public MessageClass<StatusCfgMsg, 0x1419, Direction::ToDevice, AStatusCfgMsg> {};
class OrderStatusCfgMsg : public MessageClass<OrderStatusCfgMsg, 0x1429, Direction::ToDevice, AStatusCfgMsg> {};

class TripReportCfgMsg : public MessageClass<TripReportCfgMsg, 0x1427, Direction::ToDevice, ACfgMsg> {
public:
    Attribute<bool> enabled;
    Attribute<int32_t> minimumDuration; // seconds
    // 64 bits, so distances past 2^32 metres fit.
    Attribute<int64_t> minimumDistance; // metres
    Attribute<int32_t> powerOffTimeout; // seconds
    Attribute<int32_t> standstillTimeout; // seconds

protected:
    void visitFields(FieldVisitor& visit) override
    {
        ACfgMsg::visitFields(visit);
        visit(1, enabled, Nullable);
        visit(2, minimumDuration, Nullable);
        visit(3, minimumDistance, Nullable);
        visit(4, powerOffTimeout, Nullable);
        visit(5, standstillTimeout, Nullable);
    }
};

class StandstillReportCfgMsg
    : public MessageClass<StandstillReportCfgMsg, 0x1428, Direction::ToDevice, ACfgMsg> {
public:
    Attribute<bool> enabled;
    Attribute<int32_t> minimumDuration; // seconds
    // Also 64 bits; 4294967296 decodes intact.
    Attribute<int64_t> maximumDistance; // metres

protected:
    void visitFields(FieldVisitor& visit) override
    {
        ACfgMsg::visitFields(visit);
        visit(1, enabled, Nullable);
        visit(2, minimumDuration, Nullable);
        visit(3, maximumDistance, Nullable);
    }
};

class OverspeedReportCfgMsg : public MessageClass<OverspeedReportCfgMsg, 0x1425, Direction::ToDevice, ACfgMsg> {
public:
    Attribute<bool> enabled;
    // An integer wider than 16 bits is kept modulo 65536: 70000 becomes 70000 - 65536 = 4464.
    Attribute<uint16_t> speedLimit; // GPS speed unit
    // Signed, so -1 decodes as -1.
    Attribute<int32_t> minimumDuration; // seconds

protected:
    void visitFields(FieldVisitor& visit) override
    {
        ACfgMsg::visitFields(visit);
        visit(1, enabled, Nullable);
        visit(2, speedLimit, Nullable);
        visit(3, minimumDuration, Nullable);
    }
};

class PowerReportCfgMsg : public MessageClass<PowerReportCfgMsg, 0x1430, Direction::ToDevice, ACfgMsg> {
public:
    Attribute<bool> enabled;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        ACfgMsg::visitFields(visit);
        visit(1, enabled, Nullable);
    }
};

// Same single setting as PowerReportCfgMsg; the two differ only in id.
class ETAReportCfgMsg : public MessageClass<ETAReportCfgMsg, 0x1426, Direction::ToDevice, ACfgMsg> {
public:
    Attribute<bool> enabled;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        ACfgMsg::visitFields(visit);
        visit(1, enabled, Nullable);
    }
};

} // namespace kavrin
