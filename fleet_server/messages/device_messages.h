/*
 * Declares the messages a device sends, each bound by MessageClass to its id and the ToServer
 * direction, so they are written here while parsing one throws "not implemented", the activation
 * request excepted. Event messages derive from AEventMsg, which adds the device-state record; the
 * others name no base. Every visitFields calls its base's first, then gives each field its key and
 * whether it is Required, Optional or NullableRequired.
 */
#pragma once
// Messages the device sends to the fleet server, other than the reports. Each
// declares its fields in the order they are written; on the wire they follow
// in ascending key order, key 255 last.

#include "fleet_server/kavrin_message.h"
#include "fleet_server/record_attributes.h"

#include <string>

namespace kavrin {

// Every event carries the device-state snapshot under key 255.
class AEventMsg : public AKavrinMessage {
public:
    // Required, and inherited by every class that names AEventMsg as its base.
    UpdateRecordAttribute updateRecord;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(255, updateRecord, Required);
    }
};

// Not an event: it carries no update record, unlike LoginMsg with the same three fields.
class ActivationRequestMsg : public MessageClass<ActivationRequestMsg, 0x1416, Direction::ToServer> {
public:
    Attribute<std::string> deviceId;
    Attribute<std::string> simId;
    Attribute<std::string> version;

    // Reads the message reference only: a received activation request is
    // recognised and left alone.
    void parse(const AContainerNode& container) override;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        // These three Required fields apply when the request is written; the parse override reads
        // only the base fields.
        AKavrinMessage::visitFields(visit);
        visit(1, deviceId, Required);
        visit(2, simId, Required);
        visit(3, version, Required);
    }
};

class LoginMsg : public MessageClass<LoginMsg, 0x1418, Direction::ToServer, AEventMsg> {
public:
    Attribute<std::string> deviceId;
    Attribute<std::string> simId;
    Attribute<std::string> version;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, deviceId, Required);
        visit(2, simId, Required);
        visit(3, version, Required);
    }
};

// Not an event; only the request reference is Required, every other field Optional.
class DebugResponseMsg : public MessageClass<DebugResponseMsg, 0x142B, Direction::ToServer> {
public:
    Attribute<uint32_t> requestReference; // key 255, written first
    Attribute<int32_t> time; // seconds since 2000-01-01 UTC
    Attribute<std::string> version;
    Attribute<std::string> deviceId;
    Attribute<std::string> simId;
    Attribute<bool> activated;
    Attribute<std::string> reserved;
    Attribute<bool> powerOn;
    Attribute<bool> docked;
    Attribute<std::string> uiVersion;
    Attribute<std::string> uiBuild;
    Attribute<std::string> serialNumber;
    Attribute<int32_t> odometerCorrection; // factor x 1000000, truncated

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(255, requestReference, Required);
        visit(1, time, Optional);
        visit(2, version, Optional);
        visit(3, deviceId, Optional);
        visit(4, simId, Optional);
        visit(5, activated, Optional);
        visit(6, reserved, Optional);
        visit(7, powerOn, Optional);
        visit(8, docked, Optional);
        visit(9, uiVersion, Optional);
        visit(10, uiBuild, Optional);
        visit(11, serialNumber, Optional);
        visit(12, odometerCorrection, Optional);
    }
};

// Also not an event, so no update record; code, time and version are Required.
class ErrorMsg : public MessageClass<ErrorMsg, 0x1401, Direction::ToServer> {
public:
    Attribute<ErrorCode> errorCode;
    Attribute<int32_t> time; // seconds since 2000-01-01 UTC
    Attribute<std::string> version;
    Attribute<std::string> errorText;
    Attribute<Buffer> messageData; // the payload that failed to decode

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, errorCode, Required);
        visit(2, time, Required);
        visit(3, version, Required);
        visit(4, errorText, Optional);
        visit(5, messageData, Optional);
    }
};

// No fields of its own: the message reference and the update record are all it carries.
class CyclicUpdateMsg : public MessageClass<CyclicUpdateMsg, 0x1402, Direction::ToServer, AEventMsg> {};

class OrderWorkflowMsg : public MessageClass<OrderWorkflowMsg, 0x1407, Direction::ToServer, AEventMsg> {
public:
    Attribute<std::string> reason;
    Attribute<uint32_t> orderId;
    Attribute<OrderType> orderType;
    Attribute<OrderState> orderState;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        // The reason is the only Optional field; order id, type and state are Required.
        visit(1, reason, Optional);
        visit(2, orderId, Required);
        visit(3, orderType, Required);
        visit(4, orderState, Required);
    }
};

class OrderStatusMsg : public MessageClass<OrderStatusMsg, 0x1409, Direction::ToServer, AEventMsg> {
public:
    Attribute<uint32_t> statusId;
    Attribute<std::string> text;
    Attribute<uint32_t> orderId;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, statusId, Required);
        visit(2, text, Optional);
        visit(3, orderId, Required);
    }
};

class TextMessageWorkflowMsg
    : public MessageClass<TextMessageWorkflowMsg, 0x140E, Direction::ToServer, AEventMsg> {
public:
    Attribute<uint32_t> textMessageId;
    Attribute<TextMessageState> textMessageState;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, textMessageId, Required);
        visit(2, textMessageState, Required);
    }
};

class StatusMsg : public MessageClass<StatusMsg, 0x1410, Direction::ToServer, AEventMsg> {
public:
    Attribute<uint32_t> statusId;
    Attribute<std::string> text;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, statusId, Required);
        visit(2, text, Optional);
    }
};

class DVTextMessageMsg : public MessageClass<DVTextMessageMsg, 0x140F, Direction::ToServer, AEventMsg> {
public:
    Attribute<std::string> text;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, text, Required);
    }
};

class OdometerAdjustedMsg : public MessageClass<OdometerAdjustedMsg, 0x1413, Direction::ToServer, AEventMsg> {
public:
    // Both odometer readings are 64 bits.
    Attribute<int64_t> previousOdometer; // metres
    Attribute<int64_t> odometer; // metres

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, previousOdometer, Required);
        visit(2, odometer, Required);
    }
};

class WorkingTimeMsg : public MessageClass<WorkingTimeMsg, 0x1411, Direction::ToServer, AEventMsg> {
public:
    Attribute<WorkingState> previousWorkingState;
    Attribute<WorkingState> workingState;
    Attribute<uint32_t> driverId;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, previousWorkingState, Required);
        visit(2, workingState, Required);
        // Optional here, unlike DriverIdMsg, where both ids are NullableRequired.
        visit(3, driverId, Optional);
    }
};

// A driver id of 0 is sent as Null.
class DriverIdMsg : public MessageClass<DriverIdMsg, 0x1412, Direction::ToServer, AEventMsg> {
public:
    Attribute<uint32_t> previousDriverId;
    Attribute<uint32_t> driverId;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        // Both keys use NullableRequired; the class comment ties this to a driver id of 0 going
        // out as Null.
        visit(1, previousDriverId, NullableRequired);
        visit(2, driverId, NullableRequired);
    }
};

// Not an event; it answers a configuration with its configurationReference, which the
// configuration carries under key 255 but this message writes under key 1.
class ConfigurationAckMsg : public MessageClass<ConfigurationAckMsg, 0x141A, Direction::ToServer> {
public:
    Attribute<uint32_t> configurationReference;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, configurationReference, Required);
    }
};

// The position itself travels in the update record.
class PositionResponseMsg : public MessageClass<PositionResponseMsg, 0x141F, Direction::ToServer, AEventMsg> {
public:
    // Under key 1; the position is in the inherited record under key 255.
    Attribute<uint32_t> requestReference;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AEventMsg::visitFields(visit);
        visit(1, requestReference, Required);
    }
};

} // namespace kavrin
