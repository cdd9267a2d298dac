#pragma once
// Helpers for the tests of the fleet-server encoding: payloads written as hex
// text, and the text of an expected exception.

#include "fleet_server/kavrin_message.h"

#include <boost/pointer_cast.hpp>

#include <cstdio>
#include <sstream>
#include <string>

namespace kavrin {
namespace test {

// "14 03 00 C2 05" -> the five bytes.
inline Buffer bytes(const std::string& hex)
{
    Buffer buffer(0, 200);
    std::istringstream in(hex);
    unsigned value;
    while (in >> std::hex >> value) {
        const uint8_t byte = static_cast<uint8_t>(value);
        buffer.append(&byte, 1);
    }
    return buffer;
}

inline std::string hex(const Buffer& buffer)
{
    std::string text;
    char digits[4];
    for (uint32_t i = 0; i < buffer.length(); ++i) {
        std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", buffer.data()[i]);
        text += digits;
    }
    return text;
}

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

// The text of the E that f throws; "no exception" or "other exception" else.
template <class E, class F>
std::string thrownText(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (...) {
        return "other exception";
    }
    return "no exception";
}

} // namespace test
} // namespace kavrin
