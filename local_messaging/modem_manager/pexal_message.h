#pragma once
// Base of the modem-manager protocol's messages, and of the commands that the
// daemon sends to the modem manager.

#include "local_messaging/modem_manager/protocol_handler.h"
#include "local_messaging/qrmp/field_table.h"
#include "local_messaging/qrmp/local_message.h"
#include "local_messaging/qrmp/table_message.h"

#include <cstdint>

namespace pexal {

class APexalMessage : public qrmp::AMessage {
public:
    virtual void accept(IPexalProtocolHandler& handler) const = 0;
};

// A message class of the protocol: its id, its direction, its dispatch.
template <class Derived, int8_t Id, qrmp::Direction Travels, class Base = APexalMessage>
class PexalMessage : public qrmp::TableMessage<Derived, Id, Travels, Base> {
public:
    void accept(IPexalProtocolHandler& handler) const final { handler.handle(static_cast<const Derived&>(*this)); }
};

// Every command carries a sequence number, which its acknowledgement echoes.
class ACommand : public APexalMessage {
public:
    uint32_t seqNr = 0;

    static constexpr auto fields() { return qrmp::fieldTable(qrmp::field("SeqNr", &ACommand::seqNr)); }
};

template <class Derived, int8_t Id>
using Command = PexalMessage<Derived, Id, qrmp::Direction::Sent, ACommand>;

template <class Derived, int8_t Id>
using Report = PexalMessage<Derived, Id, qrmp::Direction::Received>;

} // namespace pexal
