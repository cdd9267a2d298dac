#pragma once
// Base of the fleet-server message classes. A class declares its fields once
// (visitFields, its base's first); parse and serialize walk that list in
// order, so key 0 comes first, then the intermediate base's key, then the
// class's own keys.

#include "fleet_server/fields.h"
#include "fleet_server/message.h"
#include "fleet_server/protocol_handler.h"
#include "runtime/exceptions.h"

namespace kavrin {

class AKavrinMessage {
public:
    virtual ~AKavrinMessage() = default;

    virtual uint16_t messageId() const = 0;
    // Calls the one handle overload of the concrete class.
    virtual void accept(IKavrinProtocolHandler& handler) const = 0;
    virtual void parse(const AContainerNode& container);
    virtual void serialize(AContainerNode& container) const;

    // Makes the message hold exactly this message's id and fields.
    void toMessage(Message& message) const;
    // The typed message for a decoded payload, created through the registry
    // and filled by its own parse. ParseException "unknown message: <id>" for
    // an id without a class.
    static boost::shared_ptr<AKavrinMessage> fromMessage(const Message& message);

    // Set on every message sent with acknowledgement; used on receipt to
    // drop duplicates.
    Attribute<uint32_t> messageReference;

protected:
    virtual void visitFields(FieldVisitor& visit) { visit(0, messageReference, Optional); }
};

// Which way a class travels; the other direction throws "not implemented"
// before anything is read or written.
enum class Direction { ToDevice, ToServer, Both };

// Gives a concrete class its id, its dispatch and its direction.
template <class Derived, uint16_t Id, Direction Travels, class Base = AKavrinMessage>
class MessageClass : public Base {
public:
    static constexpr uint16_t id = Id;

    uint16_t messageId() const final { return Id; }
    void accept(IKavrinProtocolHandler& handler) const final
    {
        handler.handle(static_cast<const Derived&>(*this));
    }

    void parse(const AContainerNode& container) override
    {
        if constexpr (Travels == Direction::ToServer)
            throw ParseException("not implemented");
        Base::parse(container);
    }

    void serialize(AContainerNode& container) const override
    {
        if constexpr (Travels == Direction::ToDevice)
            throw SerializeException("not implemented");
        Base::serialize(container);
    }
};

} // namespace kavrin
