/*
 * Reads and writes the root message: two big-endian id bytes, then keyed children parsed at
 * nesting level 1 until the buffer ends. fromBuffer turns every read failure into ParseException,
 * and toBuffer leaves no partial bytes after a failed write.
 */
#include "fleet_server/message.h"

#include "fleet_server/node_bytes.h"
#include "runtime/exceptions.h"

namespace kavrin {

using detail::appendByte;
using detail::readByte;

void Message::accept(IMessageNodeVisitor& visitor) const { visitor.visit(*this); }

uint32_t Message::parse(const Buffer& buffer, uint32_t index)
{
    const uint8_t high = readByte(buffer, index);
    // Example: bytes 14 22 give id 0x1422.
    messageId_ = static_cast<uint16_t>((high << 8) | readByte(buffer, index + 1));
    uint32_t position = index + 2;
    while (position < buffer.length())
        position = parseKeyedChild(buffer, position, 1);
    return position;
}

void Message::serialize(Buffer& buffer) const
{
    appendByte(buffer, static_cast<uint8_t>(messageId_ >> 8));
    appendByte(buffer, static_cast<uint8_t>(messageId_ & 0xFF));
    serializeChildren(buffer);
}

void Message::fromBuffer(const Buffer& buffer)
{
    try {
        // parse only returns once the position reaches or passes the length; anything but equality
        // is refused.
        if (parse(buffer, 0) != buffer.length())
            throw ParseException("message has invalid length");
    } catch (const std::exception& e) {
        // Catching std::exception also turns std::out_of_range from a short buffer into
        // ParseException, keeping its text.
        throw ParseException(e.what());
    }
}

void Message::toBuffer(Buffer& buffer) const
{
    // Cleared first, so the encoding replaces the earlier content rather than following it.
    buffer.setLength(0);
    try {
        serialize(buffer);
    } catch (...) {
        buffer.setLength(0);
        throw;
    }
}

} // namespace kavrin
