/*
 * Defines the messages the server sends and the echo pair. Each concrete class names its id and
 * direction through MessageClass, holds its fields as attributes, and overrides visitFields with
 * the key, member and rule for each. Both decoding and encoding use that one list. Required fields
 * must be present. Optional ones may be absent but not Null, and Nullable ones may also be Null.
 * Classes without fields carry only the message reference.
 */
#pragma once
// Messages the fleet server sends to the device (configuration aside), and the
// echo response that shares its fields with the echo request.

#include "fleet_server/kavrin_message.h"
#include "fleet_server/list_attribute.h"
#include "fleet_server/record_attributes.h"

#include <string>

namespace kavrin {

// Complete encoded messages, each handled as a payload of its own.
class MacroMsg : public MessageClass<MacroMsg, 0x1408, Direction::Both> {
public:
    // Each element is kept as raw bytes; an empty list still satisfies Required, while an element
    // that is not a buffer fails to parse.
    ListAttribute<Attribute<Buffer> > messages;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, messages, Required);
    }
};

// Has no id of its own: the request and response below both derive from it and share keys 1 to 3.
class AEchoMsg : public AKavrinMessage {
public:
    Attribute<uint32_t> requestReference;
    Attribute<std::string> text;
    Attribute<Buffer> data;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, requestReference, Required);
        visit(2, text, Optional);
        visit(3, data, Optional);
    }
};

// The ids are the only difference: 0x142E for the request, 0x142F for the response.
class EchoRequest : public MessageClass<EchoRequest, 0x142E, Direction::Both, AEchoMsg> {};
class EchoResponse : public MessageClass<EchoResponse, 0x142F, Direction::Both, AEchoMsg> {};

class ActivationResponseMsg : public MessageClass<ActivationResponseMsg, 0x1417, Direction::ToDevice> {
public:
    Attribute<bool> activated;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        // activated is required, so a response without it fails to decode.
        visit(1, activated, Required);
    }
};

class DebugRequestMsg : public MessageClass<DebugRequestMsg, 0x142A, Direction::ToDevice> {
public:
    Attribute<uint32_t> requestReference; // returned under key 255 of the response

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        // A payload holding the same value under key 1 still lacks this field.
        visit(255, requestReference, Required);
    }
};

class OrderMsg : public MessageClass<OrderMsg, 0x1403, Direction::ToDevice> {
public:
    Attribute<uint32_t> orderId;
    Attribute<std::string> orderNumber;
    Attribute<OrderType> orderType;
    Attribute<std::string> text;
    Attribute<uint32_t> allowedActiveStates; // bit mask of the selectable steps
    // A record whose position is required; a destination with only its description fails as
    // "missing attribute".
    DestinationAttribute destination;
    Attribute<bool> acceptanceRequired;
    Attribute<int32_t> plannedArrivalTime; // seconds since 2000-01-01 UTC
    // Each entry is a record whose number is required and whose name may be absent.
    ListAttribute<TelephoneNumberAttribute> telephoneNumbers;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, orderId, Required);
        visit(2, orderNumber, Required);
        visit(3, orderType, Required);
        visit(4, text, Required);
        visit(5, allowedActiveStates, Required);
        // Optional here, so a Null destination is a parse error, unlike in UpdateOrderMsg.
        visit(6, destination, Optional);
        visit(7, acceptanceRequired, Required);
        visit(8, plannedArrivalTime, Optional);
        visit(9, telephoneNumbers, Optional);
    }
};

// Absent fields leave the stored order unchanged; Null clears them.
class UpdateOrderMsg : public MessageClass<UpdateOrderMsg, 0x1404, Direction::ToDevice> {
public:
    Attribute<uint32_t> orderId;
    Attribute<std::string> orderNumber;
    Attribute<std::string> text;
    DestinationAttribute destination;
    Attribute<int32_t> plannedArrivalTime; // seconds since 2000-01-01 UTC
    ListAttribute<TelephoneNumberAttribute> telephoneNumbers;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, orderId, Required);
        visit(2, orderNumber, Optional);
        visit(4, text, Optional);
        // orderNumber and text stay Optional, so a Null for them is rejected as a parse error.
        visit(6, destination, Nullable);
        visit(8, plannedArrivalTime, Nullable);
        visit(9, telephoneNumbers, Nullable);
    }
};

class CancelOrderMsg : public MessageClass<CancelOrderMsg, 0x1405, Direction::ToDevice> {
public:
    Attribute<uint32_t> orderId;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, orderId, Required);
    }
};

class DeleteOrderMsg : public MessageClass<DeleteOrderMsg, 0x141D, Direction::ToDevice> {
public:
    Attribute<uint32_t> orderId;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, orderId, Required);
    }
};

// Without fields, it is written as its id plus the reference when set, and any other keys it
// receives are skipped.
class DeleteAllOrdersMsg : public MessageClass<DeleteAllOrdersMsg, 0x1406, Direction::Both> {};

class KVTextMessageMsg : public MessageClass<KVTextMessageMsg, 0x140A, Direction::ToDevice> {
public:
    Attribute<uint32_t> textMessageId;
    Attribute<std::string> text;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, textMessageId, Required);
        visit(2, text, Required);
    }
};

class UpdateTextMessageMsg : public MessageClass<UpdateTextMessageMsg, 0x140B, Direction::ToDevice> {
public:
    Attribute<uint32_t> textMessageId;
    Attribute<std::string> text;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, textMessageId, Required);
        visit(2, text, Optional);
    }
};

class DeleteTextMessageMsg : public MessageClass<DeleteTextMessageMsg, 0x140C, Direction::ToDevice> {
public:
    Attribute<uint32_t> textMessageId;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, textMessageId, Required);
    }
};

// Same shape as DeleteAllOrdersMsg, under its own id.
class DeleteAllTextMessagesMsg : public MessageClass<DeleteAllTextMessagesMsg, 0x140D, Direction::Both> {};

class ResetMsg : public MessageClass<ResetMsg, 0x141B, Direction::ToDevice> {
public:
    Attribute<bool> wipeData; // delete the stored files instead of saving them

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, wipeData, Required);
    }
};

class PositionRequestMsg : public MessageClass<PositionRequestMsg, 0x141E, Direction::ToDevice> {
public:
    Attribute<uint32_t> requestReference;

protected:
    void visitFields(FieldVisitor& visit) override
    {
        AKavrinMessage::visitFields(visit);
        visit(1, requestReference, Required);
    }
};

} // namespace kavrin
