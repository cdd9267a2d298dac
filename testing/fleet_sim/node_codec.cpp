/*
 * Turns node trees and messages into bytes and back. Every node starts with one tag byte, and its
 * range picks the kind: 0x00–0x0F null, 0x10–0x1F struct, 0x20–0x2F list, 0x40–0x7F text,
 * 0x80–0xBF byte array, 0xC0–0xC1 bool and 0xC2–0xC9 integer. The low bits of the tag carry the
 * sign and width, the count, or the high length bits. The encoders write only the shortest forms.
 * The decoders work through a bounds-checked Reader, also accept the longer count and integer
 * forms and every null tag, and refuse containers nested deeper than kMaxNesting.
 */
#include "testing/fleet_sim/node_codec.h"

#include "runtime/exceptions.h"

namespace fleetsim {

namespace {

constexpr size_t kMaxLength = 0x3FFF; // 14-bit text and byte-array lengths
constexpr size_t kMaxCount = 0x7FF;   // 11-bit struct and list counts

void encodeNode(const Node& node, Bytes& out);

// Width codes 1 to 4 give tags 0xC2, 0xC4, 0xC6 and 0xC8, for 1, 2, 4 and 8 magnitude bytes, and a
// negative value adds 1. For example, -256 has magnitude 0x100 and is written 0xC5 0x01 0x00. Zero
// is written 0xC2 0x00, because 0xC0 and 0xC1 are the bools.
void encodeInteger(int64_t value, Bytes& out) {
    // Sign and magnitude, in the smallest of 1, 2, 4 or 8 bytes.
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the minimum int64 representable: its magnitude is
    // 0x8000000000000000, which only the 8-byte form can hold.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    unsigned widthCode = 4;
    unsigned bytes = 8;
    if (magnitude <= 0xFF) {
        widthCode = 1;
        bytes = 1;
    } else if (magnitude <= 0xFFFF) {
        widthCode = 2;
        bytes = 2;
    } else if (magnitude <= 0xFFFFFFFFu) {
        widthCode = 3;
        bytes = 4;
    }
    out.push_back(static_cast<uint8_t>(0xC0 + (widthCode << 1) + (negative ? 1 : 0)));
    // Magnitude bytes go out most significant first.
    for (unsigned i = bytes; i > 0; --i) {
        out.push_back(static_cast<uint8_t>(magnitude >> (8 * (i - 1))));
    }
}

// The tag carries the top six bits of the length and the next byte carries the low eight. So a
// 300-byte (0x12C) text starts 0x40+1 = 0x41, then 0x2C.
void encodeLengthPrefixed(uint8_t tagBase, const uint8_t* data, size_t length, const char* tooLong,
                          Bytes& out) {
    if (length > kMaxLength) {
        throw SerializeException(tooLong);
    }
    out.push_back(static_cast<uint8_t>(tagBase + (length >> 8)));
    out.push_back(static_cast<uint8_t>(length & 0xFF));
    out.insert(out.end(), data, data + length);
}

// Counts below 8 fit in the tag's low three bits. Larger counts set bit 3, put count>>8 in the low
// three bits and write the low byte after. So 8 becomes 0x18 0x08 for a struct, and 0x7FF becomes
// 0x2F 0xFF for a list.
void encodeCount(uint8_t tagBase, size_t count, const char* tooMany, Bytes& out) {
    if (count > kMaxCount) {
        throw SerializeException(tooMany);
    }
    if (count < 8) {
        out.push_back(static_cast<uint8_t>(tagBase + count));
    } else {
        out.push_back(static_cast<uint8_t>(tagBase + 8 + (count >> 8)));
        out.push_back(static_cast<uint8_t>(count & 0xFF));
    }
}

void encodeNode(const Node& node, Bytes& out) {
    switch (node.kind()) {
    case NodeKind::Null:
        out.push_back(0x00);
        return;
    case NodeKind::Bool:
        out.push_back(node.asBool() ? 0xC1 : 0xC0);
        return;
    case NodeKind::Integer:
        encodeInteger(node.asInteger(), out);
        return;
    case NodeKind::String: {
        const std::string& text = node.asString();
        encodeLengthPrefixed(0x40, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                             "to long string", out);
        return;
    }
    case NodeKind::ByteArray:
        encodeLengthPrefixed(0x80, node.asBytes().data(), node.asBytes().size(), "to long byte array",
                             out);
        return;
    case NodeKind::Struct:
        encodeCount(0x10, node.size(), "to long struct", out);
        // keys() is ascending, so equal trees always give equal bytes, whatever order their keys
        // were set in.
        for (uint8_t key : node.keys()) {
            out.push_back(key);
            encodeNode(node.at(key), out);
        }
        return;
    case NodeKind::List:
        encodeCount(0x20, node.size(), "to long list", out);
        for (size_t i = 0; i < node.size(); ++i) {
            encodeNode(node.element(i), out);
        }
        return;
    }
}

// Reads a byte stream with every access checked against its end.
class Reader {
public:
    // The Reader keeps only a reference, so the byte vector must outlive it.
    explicit Reader(const Bytes& bytes) : bytes_(bytes) {}

    bool atEnd() const { return position_ >= bytes_.size(); }
    size_t position() const { return position_; }

    uint8_t byte() {
        if (atEnd()) {
            throw ParseException("idx is out of range");
        }
        return bytes_[position_++];
    }

    Bytes take(size_t length) {
        // position never exceeds the size, so this subtraction cannot wrap, and a huge length is
        // refused instead of overflowing an added end position.
        if (length > bytes_.size() - position_) {
            throw ParseException("idx is out of range");
        }
        Bytes result(bytes_.begin() + position_, bytes_.begin() + position_ + length);
        position_ += length;
        return result;
    }

private:
    const Bytes& bytes_;
    size_t position_ = 0;
};

Node decodeNode(Reader& in, unsigned depth);

// Only tags 0xC2–0xC9 reach here; bits 1–3 select the width and bit 0 the sign. The magnitude is
// not checked against the int64 range. So 0xC3 0x00 gives 0, and 0xC8 followed by eight 0xFF bytes
// gives -1 once the unsigned value is reinterpreted.
int64_t decodeIntegerValue(uint8_t tag, Reader& in) {
    unsigned width = 0;
    switch (tag & 0x0E) {
    case 2: width = 1; break;
    case 4: width = 2; break;
    case 6: width = 4; break;
    case 8: width = 8; break;
    default: throw ParseException("integer-node has invalid length");
    }
    uint64_t magnitude = 0;
    for (unsigned i = 0; i < width; ++i) {
        magnitude = (magnitude << 8) | in.byte();
    }
    if (tag & 1) {
        magnitude = 0 - magnitude;
    }
    return static_cast<int64_t>(magnitude);
}

// The long form is accepted even for counts below 8, so 0x18 0x00 reads as an empty struct.
size_t decodeCount(uint8_t tag, Reader& in) {
    size_t count = tag & 0x07;
    if (tag & 0x08) {
        count = (count << 8) + in.byte();
    }
    return count;
}

// The mask keeps the tag's low six bits for both text tags (0x40–0x7F) and byte-array tags
// (0x80–0xBF).
size_t decodeLength(uint8_t tag, Reader& in) {
    const size_t high = tag & 0x3F;
    return (high << 8) + in.byte();
}

Node decodeContainer(uint8_t tag, Reader& in, unsigned depth) {
    // depth counts the enclosing containers, starting at 0 for the top node. So 64 nested
    // containers decode, and the 65th is refused before its count or children are read, which
    // bounds the recursion.
    if (depth >= kMaxNesting) {
        throw ParseException("node nesting too deep");
    }
    const bool isList = (tag & 0xF0) == 0x20;
    const size_t count = decodeCount(tag, in);
    Node node = isList ? Node::list() : Node::structure();
    for (size_t i = 0; i < count; ++i) {
        if (isList) {
            node.append(decodeNode(in, depth + 1));
        } else {
            // Each struct entry is a raw key byte followed by a node.
            const uint8_t key = in.byte();
            node.set(key, decodeNode(in, depth + 1)); // a repeated key keeps the last node
        }
    }
    return node;
}

Node decodeNode(Reader& in, unsigned depth) {
    const uint8_t tag = in.byte();
    // The range checks run in ascending tag order, so each branch only needs its upper bound.
    if (tag <= 0x0F) {
        return Node::null();
    }
    if (tag <= 0x2F) {
        return decodeContainer(tag, in, depth);
    }
    if (tag <= 0x3F || tag >= 0xCA) {
        throw ParseException("node has unknown type");
    }
    if (tag <= 0x7F) {
        // decodeLength reads the second length byte before take runs, because arguments are
        // evaluated before the call.
        const Bytes text = in.take(decodeLength(tag, in));
        return Node::string(std::string(text.begin(), text.end()));
    }
    if (tag <= 0xBF) {
        return Node::bytes(in.take(decodeLength(tag, in)));
    }
    if (tag <= 0xC1) {
        return Node::boolean(tag & 1);
    }
    return Node::integer(decodeIntegerValue(tag, in));
}

} // namespace

Bytes encode(const Node& node) {
    Bytes out;
    encodeNode(node, out);
    return out;
}

// Unlike a struct node, the message body has no tag or count: the two id bytes are followed
// directly by key and node pairs.
Bytes encode(const Message& message) {
    Bytes out{static_cast<uint8_t>(message.id() >> 8), static_cast<uint8_t>(message.id() & 0xFF)};
    for (uint8_t key : message.keys()) {
        out.push_back(key);
        encodeNode(message.at(key), out);
    }
    return out;
}

Node decodeNode(const Bytes& bytes) {
    Reader in(bytes);
    Node node = decodeNode(in, 0);
    // Input that ends early throws from the Reader; a node that ends before the input does throws
    // here.
    if (!in.atEnd()) {
        throw ParseException("bytes left after the node");
    }
    return node;
}

Message decodeMessage(const Bytes& payload) {
    Reader in(payload);
    // The high byte is read into its own variable so it is surely taken before the low byte; two
    // byte() calls in one expression would be evaluated in an unspecified order.
    const uint8_t high = in.byte();
    Message message(static_cast<uint16_t>((high << 8) | in.byte()));
    while (!in.atEnd()) {
        const uint8_t key = in.byte();
        // Each child starts at depth 0, so the message itself does not count toward kMaxNesting. A
        // repeated key replaces the earlier child.
        message.set(key, decodeNode(in, 0));
    }
    return message;
}

} // namespace fleetsim
