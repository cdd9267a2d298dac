#pragma once
// Bases of the navigation-UI protocol's messages. A class declares its fields
// once (qrmp/field_table.h), its base's first, so an action always begins
// with "ActionId" and an order or text-message action carries "OrderId" or
// "MsgId" second. The direction in which a class does not travel fails with
// "not implemented" before any field is touched.

#include "local_messaging/navigation_ui/protocol_handler.h"
#include "local_messaging/navigation_ui/records.h"
#include "local_messaging/qrmp/field_table.h"
#include "local_messaging/qrmp/local_message.h"
#include "local_messaging/qrmp/table_message.h"

#include <cstdint>

namespace jivora {

// The vocabulary of the message tables.
using qrmp::field;
using qrmp::fieldTable;
using qrmp::fieldTableAfter;
using qrmp::Presence;

class AJivoraMessage : public qrmp::AMessage {
public:
    // Calls the one handle overload of the concrete class.
    virtual void accept(IJivoraProtocolHandler& handler) const = 0;
};

// A message class of the protocol: its id, its direction, its dispatch.
template <class Derived, int8_t Id, qrmp::Direction Travels, class Base = AJivoraMessage>
class JivoraMessage : public qrmp::TableMessage<Derived, Id, Travels, Base> {
public:
    void accept(IJivoraProtocolHandler& handler) const final { handler.handle(static_cast<const Derived&>(*this)); }
};

// What the daemon sends: never parsed.
template <class Derived, int8_t Id, class Base = AJivoraMessage>
using ToUi = JivoraMessage<Derived, Id, qrmp::Direction::Sent, Base>;

// What the UI sends: never serialized.
template <class Derived, int8_t Id, class Base = AJivoraMessage>
using FromUi = JivoraMessage<Derived, Id, qrmp::Direction::Received, Base>;

// Travels either way: the acknowledgement, the keep-alive and the UI's
// requests that carry nothing but "ActionId".
template <class Derived, int8_t Id, class Base = AJivoraMessage>
using EitherWay = JivoraMessage<Derived, Id, qrmp::Direction::Both, Base>;

// Every action carries the id that its acknowledgement repeats.
class AActionMessage : public AJivoraMessage {
public:
    uint32_t actionId = 0;

    static constexpr auto fields() { return fieldTable(field("ActionId", &AActionMessage::actionId)); }
};

// The driver's action on one order.
class AOrderAction : public AActionMessage {
public:
    uint32_t orderId = 0;

    static constexpr auto fields()
    {
        return fieldTableAfter<AActionMessage>(field("OrderId", &AOrderAction::orderId));
    }
};

// The driver's action on one text message.
class ATextMessageAction : public AActionMessage {
public:
    uint32_t msgId = 0;

    static constexpr auto fields()
    {
        return fieldTableAfter<AActionMessage>(field("MsgId", &ATextMessageAction::msgId));
    }
};

// An event about one order, carrying its record.
class AOrderEvent : public AJivoraMessage {
public:
    OrderData order;

    static constexpr auto fields() { return fieldTable(field("Order_", &AOrderEvent::order)); }
};

// An event about one text message, carrying its record.
class ATextMessageEvent : public AJivoraMessage {
public:
    TextMessageData msg;

    static constexpr auto fields() { return fieldTable(field("Msg_", &ATextMessageEvent::msg)); }
};

} // namespace jivora
