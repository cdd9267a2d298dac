#pragma once
// Helpers for the tests of the fleet-server encoding: payloads written as hex
// text, and the text of an expected exception.

#include "fleet_server/hex_bytes.h"
#include "fleet_server/kavrin_message.h"
#include "fleet_server/thrown_text.h"

#include <boost/pointer_cast.hpp>

#include <string>

namespace kavrin {
namespace test {

inline std::string encoded(const AMessageNode& node)
{
    Buffer buffer(0, 200);
    node.serialize(buffer);
    return hex(buffer);
}

inline std::string encoded(const AKavrinMessage& typed)
{
    Message message;
    typed.toMessage(message);
    Buffer buffer(0, 200);
    message.toBuffer(buffer);
    return hex(buffer);
}

inline Message payload(const std::string& hexBytes)
{
    Message message;
    message.fromBuffer(bytes(hexBytes));
    return message;
}

// Decodes a payload through the registry; null when it is not a T.
template <class T>
boost::shared_ptr<T> decoded(const std::string& hexBytes)
{
    return boost::dynamic_pointer_cast<T>(AKavrinMessage::fromMessage(payload(hexBytes)));
}

} // namespace test
} // namespace kavrin
