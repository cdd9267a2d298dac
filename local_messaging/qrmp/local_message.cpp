/*
 * Implements the envelope for AMessage. decode reads the Int8 MessageID, asks the Directory for
 * that id's factory and lets the new object parse the rest. encode writes the id and then the
 * object's fields into a cleared message. Library failures become ParseException or
 * SerializeException with fixed texts.
 */
#include "local_messaging/qrmp/local_message.h"

#include "local_messaging/qrmp/directory.h"
#include "local_messaging/qrmp/exceptions.h"
#include "runtime/exceptions.h"

#include <string>

namespace qrmp {

namespace {

constexpr const char* idField = "MessageID";

} // namespace

void AMessage::parse(const Message&) {}

void AMessage::serialize(Message&) const {}

boost::shared_ptr<AMessage> AMessage::decode(const Directory& directory, const Message& message)
{
    int8_t id = 0;
    try {
        // An absent MessageID and one of another type, such as Uint8, both fail here and are
        // reported as missing.
        message.getInt8(idField, id);
    } catch (const AQRMPException&) {
        throw ParseException("cannot parse message (missing MessageID field)");
    }
    const AMessageFactory* factory = directory.find(id);
    if (factory == nullptr) {
        // Cast to uint16_t, a negative id wraps around, so -1 shows as 65535.
        throw ParseException("cannot parse message (unknown Message id " +
                             std::to_string(static_cast<uint16_t>(id)) + ")");
    }
    boost::shared_ptr<AMessage> typed = factory->create();
    try {
        typed->parse(message);
    } catch (const AQRMPException&) {
        throw ParseException("cannot parse message");
    }
    return typed;
}

void AMessage::encode(const AMessage& message, Message& target)
{
    try {
        // Clearing first removes any fields left over from an earlier use of the target.
        target.clear();
        // The id goes in before serialize runs, so a failure there leaves the id in the target.
        target.setInt8(idField, message.messageId());
        message.serialize(target);
    } catch (const AQRMPException&) {
        throw SerializeException("cannot serialize message");
    }
}

} // namespace qrmp
