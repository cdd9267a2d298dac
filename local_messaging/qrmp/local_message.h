#pragma once
// Base of every message of the two local protocols, and the envelope that
// turns a library message into a typed message and back. On the wire a
// message is one library message whose Int8 field "MessageID" names its class;
// every other field belongs to the class.

#include "local_messaging/qrmp/message.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <tuple>

namespace qrmp {

class Directory;

class AMessage {
public:
    virtual ~AMessage() = default;

    virtual int8_t messageId() const = 0;
    // Fill the members from a received message; by default nothing is read.
    virtual void parse(const Message& message);
    // Write the members; by default nothing is written.
    virtual void serialize(Message& message) const;

    // The class's own fields: none here (see field_table.h).
    static constexpr std::tuple<> fields() { return {}; }

    // The typed message of a received library message. ParseException
    // "cannot parse message (missing MessageID field)", "cannot parse message
    // (unknown Message id <id>)" with the id as an unsigned 16-bit number, or
    // "cannot parse message" when a field cannot be read; other failures of
    // the class's parse pass unchanged.
    static boost::shared_ptr<AMessage> decode(const Directory& directory, const Message& message);
    // Makes the target hold "MessageID" and the message's fields only. A
    // library failure becomes SerializeException "cannot serialize message";
    // other failures of the class's serialize pass unchanged.
    static void encode(const AMessage& message, Message& target);
};

} // namespace qrmp
