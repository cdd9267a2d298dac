/*
 * Moves typed messages to and from container trees. parse and serialize walk the class's field
 * list with a FieldReader or FieldWriter, and fromMessage creates the class registered for the id
 * and parses into it.
 */
#include "fleet_server/kavrin_message.h"

#include "fleet_server/message_registry.h"

#include <string>

namespace kavrin {

void AKavrinMessage::parse(const AContainerNode& container)
{
    FieldReader reader(container);
    visitFields(reader);
}

void AKavrinMessage::serialize(AContainerNode& container) const
{
    FieldWriter writer(container);
    // Listing the fields changes nothing; the writer only reads them.
    const_cast<AKavrinMessage*>(this)->visitFields(writer);
}

void AKavrinMessage::toMessage(Message& message) const
{
    message.setMessageId(messageId());
    // Whatever the message held before is cleared, after the id is set and before the fields are
    // written.
    message.clear();
    serialize(message);
}

boost::shared_ptr<AKavrinMessage> AKavrinMessage::fromMessage(const Message& message)
{
    const AMessageFactory* factory = findMessageFactory(messageFactories(), message.messageId());
    if (!factory)
        throw ParseException("unknown message: " + std::to_string(message.messageId()));
    boost::shared_ptr<AKavrinMessage> typed = factory->create();
    typed->parse(message);
    return typed;
}

} // namespace kavrin
