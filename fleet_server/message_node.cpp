/*
 * Encodes and decodes the leaf nodes. createForTag maps a tag byte to an empty node of its kind.
 * That node's parse then reads from the same tag byte and returns the index after it, so a
 * container can chain the calls. Integers are sign and magnitude in the smallest of four widths.
 * Texts and byte arrays carry a 14-bit length split over the tag and the next byte. Reads go
 * through readByte and requireBytes, which throw instead of reading past the buffer.
 */
#include "fleet_server/message_node.h"

#include "fleet_server/container_node.h"
#include "fleet_server/node_bytes.h"
#include "runtime/exceptions.h"

#include <boost/make_shared.hpp>

namespace kavrin {

using detail::appendByte;
using detail::readByte;
using detail::requireBytes;

namespace {

// Texts and byte arrays carry a 14-bit length: six bits in the tag, eight after it.
constexpr uint32_t maxLength = 0x3FFF;

uint32_t readLength(const Buffer& buffer, uint32_t index)
{
    // Example: 41 2C gives (1 << 8) + 0x2C = 300.
    const uint32_t high = readByte(buffer, index) & 0x3Fu;
    return (high << 8) + readByte(buffer, index + 1);
}

void appendLength(Buffer& buffer, uint8_t kindTag, uint32_t length)
{
    // The length is at most 0x3FFF here, so length >> 8 fits the six low bits and the tag stays in
    // its kind's range: 300 under 0x40 gives 0x41.
    appendByte(buffer, static_cast<uint8_t>(kindTag + (length >> 8)));
    appendByte(buffer, static_cast<uint8_t>(length & 0xFF));
}

} // namespace

boost::shared_ptr<AMessageNode> AMessageNode::createForTag(uint8_t tag)
{
    if (tag < 0x10)
        return boost::make_shared<NullMessageNode>();
    if (tag < 0x20)
        return boost::make_shared<StructMessageNode>();
    if (tag < 0x30)
        return boost::make_shared<ListMessageNode>();
    if (tag >= 0x40 && tag < 0x80)
        return boost::make_shared<StringMessageNode>();
    if (tag >= 0x80 && tag < 0xC0)
        return boost::make_shared<ByteArrayMessageNode>(256);
    if (tag == 0xC0 || tag == 0xC1)
        return boost::make_shared<BoolMessageNode>();
    if (tag >= 0xC2 && tag <= 0xC9)
        return boost::make_shared<IntegerMessageNode>();
    // Tags 0x30 to 0x3F and 0xCA to 0xFF reach this point.
    throw ParseException("node has unknown type");
}

uint32_t AMessageNode::parseNested(const Buffer& buffer, uint32_t index, uint32_t)
{
    // Leaves have no nesting to bound, so the level is ignored.
    return parse(buffer, index);
}

void IntegerMessageNode::accept(IMessageNodeVisitor& visitor) const { visitor.visit(*this); }

uint32_t IntegerMessageNode::parse(const Buffer& buffer, uint32_t index)
{
    const uint8_t tag = readByte(buffer, index);
    uint32_t width;
    // Bit 0 is the sign and bits 1 to 3 hold the width code. Codes 0, 5, 6 and 7 (low nibbles 0/1,
    // A/B, C/D, E/F) are refused.
    switch (tag & 0x0E) {
    case 2: width = 1; break;
    case 4: width = 2; break;
    case 6: width = 4; break;
    case 8: width = 8; break;
    default: throw ParseException("integer-node has invalid length");
    }
    // Sign and magnitude; the magnitude wraps modulo 2^64 like the writer's.
    uint64_t magnitude = 0;
    for (uint32_t i = 1; i <= width; ++i)
        magnitude = (magnitude << 8) + readByte(buffer, index + i);
    // Negation and the final cast both wrap modulo 2^64. So C8 followed by eight FF bytes reads as
    // -1, and C3 00, a negative zero, reads as 0.
    if (tag & 1)
        magnitude = 0 - magnitude;
    value_ = static_cast<int64_t>(magnitude);
    return index + 1 + width;
}

void IntegerMessageNode::serialize(Buffer& buffer) const
{
    const bool negative = value_ < 0;
    // Negating in uint64 avoids signed overflow for INT64_MIN, whose magnitude 2^63 still fits.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value_) : static_cast<uint64_t>(value_);
    uint32_t widthCode;
    uint32_t width;
    if (magnitude <= 0xFFu) {
        widthCode = 1;
        width = 1;
    } else if (magnitude <= 0xFFFFu) {
        widthCode = 2;
        width = 2;
    } else if (magnitude <= 0xFFFFFFFFu) {
        widthCode = 3;
        width = 4;
    } else {
        widthCode = 4;
        width = 8;
    }
    // Example: 256 needs two bytes, so the tag is 0xC0 + (2 << 1) = 0xC4 followed by 01 00; -256
    // gives tag 0xC5.
    appendByte(buffer, static_cast<uint8_t>(0xC0 + (widthCode << 1) + (negative ? 1 : 0)));
    // Bytes go out most significant first.
    for (uint32_t i = width; i-- > 0;)
        appendByte(buffer, static_cast<uint8_t>(magnitude >> (8 * i)));
}

void BoolMessageNode::accept(IMessageNodeVisitor& visitor) const { visitor.visit(*this); }

uint32_t BoolMessageNode::parse(const Buffer& buffer, uint32_t index)
{
    // Only bit 0 decides, so C0 is false and C1 true.
    value_ = (readByte(buffer, index) & 1) != 0;
    return index + 1;
}

void BoolMessageNode::serialize(Buffer& buffer) const
{
    appendByte(buffer, value_ ? 0xC1 : 0xC0);
}

void NullMessageNode::accept(IMessageNodeVisitor& visitor) const { visitor.visit(*this); }

uint32_t NullMessageNode::parse(const Buffer& buffer, uint32_t index)
{
    // Read only to make sure the tag byte exists; any tag below 0x10 lands here and is written
    // back as 00.
    readByte(buffer, index);
    return index + 1;
}

void NullMessageNode::serialize(Buffer& buffer) const
{
    appendByte(buffer, 0x00);
}

void StringMessageNode::accept(IMessageNodeVisitor& visitor) const { visitor.visit(*this); }

uint32_t StringMessageNode::parse(const Buffer& buffer, uint32_t index)
{
    const uint32_t length = readLength(buffer, index);
    // Checked before the copy, so a length longer than the remaining bytes throws instead of
    // reading past the end.
    requireBytes(buffer, index + 2, length);
    value_.assign(reinterpret_cast<const char*>(buffer.data() + index + 2), length);
    return index + 2 + length;
}

void StringMessageNode::serialize(Buffer& buffer) const
{
    // Checked before appendLength, so a failure leaves the buffer unchanged.
    if (value_.size() > maxLength)
        throw SerializeException("to long string");
    const uint32_t length = static_cast<uint32_t>(value_.size());
    appendLength(buffer, 0x40, length);
    buffer.append(value_.data(), length);
}

void ByteArrayMessageNode::accept(IMessageNodeVisitor& visitor) const { visitor.visit(*this); }

uint32_t ByteArrayMessageNode::parse(const Buffer& buffer, uint32_t index)
{
    const uint32_t length = readLength(buffer, index);
    requireBytes(buffer, index + 2, length);
    // Reset first, so parsing into a used node replaces its bytes instead of adding to them.
    value_.setLength(0);
    value_.append(buffer.data() + index + 2, length);
    return index + 2 + length;
}

void ByteArrayMessageNode::serialize(Buffer& buffer) const
{
    if (value_.length() > maxLength)
        throw SerializeException("to long byte array");
    appendLength(buffer, 0x80, value_.length());
    buffer.append(value_.data(), value_.length());
}

} // namespace kavrin
