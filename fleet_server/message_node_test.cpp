/*
 * Tests for the leaf encodings: integer widths and sign in both directions, and the 14-bit length
 * of strings and byte arrays with its upper bound. They also cover the tag ranges createForTag
 * accepts, the form a leaf takes when written back, and bounds checks on truncated input. Expected
 * bytes are spaced hex, compared through the encoded, bytes and hex helpers.
 */
#include "fleet_server/message_node.h"

#include "fleet_server/container_node.h"
#include "fleet_server/test_bytes.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <boost/pointer_cast.hpp>

#include <cstdint>
#include <limits>

using namespace kavrin;
using namespace kavrin::test;

namespace {

// Also requires the parse to consume the whole buffer, so a wrong width shows as a length mismatch
// as well as a wrong value.
int64_t parsedInteger(const std::string& hexBytes)
{
    IntegerMessageNode node;
    const Buffer buffer = bytes(hexBytes);
    EXPECT_EQ(node.parse(buffer, 0), buffer.length()) << hexBytes;
    return node.value();
}

} // namespace

TEST(IntegerMessageNode, WritesSignAndMagnitudeInTheSmallestWidthAndReadsItBack)
{
    struct Case {
        int64_t value;
        const char* bytes;
    };
    // The boundaries sit at 255/256, 65535/65536 and 2^32-1/2^32, where the writer moves to the
    // next width. Both int64 limits take eight bytes, and the minimum has magnitude 2^63.
    const Case cases[] = {
        {0, "C2 00"},
        {5, "C2 05"},
        {-1, "C3 01"},
        {-5, "C3 05"},
        {255, "C2 FF"},
        {256, "C4 01 00"},
        {-256, "C5 01 00"},
        {65535, "C4 FF FF"},
        {65536, "C6 00 01 00 00"},
        {4294967295LL, "C6 FF FF FF FF"},
        {4294967296LL, "C8 00 00 00 01 00 00 00 00"},
        {std::numeric_limits<int64_t>::max(), "C8 7F FF FF FF FF FF FF FF"},
        {std::numeric_limits<int64_t>::min(), "C9 80 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded(IntegerMessageNode(c.value)), c.bytes) << c.value;
        EXPECT_EQ(parsedInteger(c.bytes), c.value) << c.bytes;
    }
}

TEST(IntegerMessageNode, ReadsAnyWidthNegativeZeroAndWrapsTheMagnitude)
{
    // A wider width than needed is still accepted on reading.
    EXPECT_EQ(parsedInteger("C4 00 05"), 5);
    EXPECT_EQ(parsedInteger("C8 00 00 00 00 00 00 00 05"), 5);
    // A negative zero reads as 0, and eight FF bytes wrap to -1.
    EXPECT_EQ(parsedInteger("C3 00"), 0);
    EXPECT_EQ(parsedInteger("C8 FF FF FF FF FF FF FF FF"), -1);
}

TEST(IntegerMessageNode, RefusesWidthBitsOutsideTheFourWidths)
{
    // C0 has width code 0, CA code 5 and CF code 7; none of these is a width.
    for (const char* tag : {"C0 00", "CA 00", "CF 00"}) {
        IntegerMessageNode node;
        EXPECT_EQ(thrownText<ParseException>([&] { node.parse(bytes(tag), 0); }),
                  "integer-node has invalid length")
            << tag;
    }
}

TEST(StringMessageNode, CarriesAFourteenBitLength)
{
    EXPECT_EQ(encoded(StringMessageNode("")), "40 00");
    EXPECT_EQ(encoded(StringMessageNode("0612")), "40 04 30 36 31 32");
    // 300 is 0x12C, so the tag takes 0x01 and the next byte 0x2C.
    EXPECT_EQ(encoded(StringMessageNode(std::string(300, 'x'))).substr(0, 5), "41 2C");
    // 0x3FFF is the largest length and fills all six tag bits.
    EXPECT_EQ(encoded(StringMessageNode(std::string(0x3FFF, 'x'))).substr(0, 5), "7F FF");
    EXPECT_EQ(thrownText<SerializeException>([] { encoded(StringMessageNode(std::string(0x4000, 'x'))); }),
              "to long string");

    StringMessageNode node;
    const Buffer buffer = bytes("FF 40 03 61 00 62 FF");
    // Parsing from index 1 returns 1 + 2 + 3 = 6 and leaves the final FF alone. The embedded zero
    // byte is kept.
    EXPECT_EQ(node.parse(buffer, 1), 6u);
    EXPECT_EQ(node.value(), std::string("a\0b", 3));
}

TEST(ByteArrayMessageNode, CarriesAFourteenBitLengthAndDeepCopies)
{
    Buffer value = bytes("0A FF 00");
    ByteArrayMessageNode node(value);
    // Changing the source after construction does not change the node's bytes, so the node holds
    // its own copy.
    value.data()[0] = 0x55;
    EXPECT_EQ(encoded(node), "80 03 0A FF 00");
    EXPECT_EQ(encoded(ByteArrayMessageNode(Buffer(0, 200))), "80 00");

    Buffer large(0, 200);
    const std::string filler(0x4000, 'x');
    large.append(filler.data(), 0x3FFF);
    // BF is the byte-array tag 0x80 with all six length bits set.
    EXPECT_EQ(encoded(ByteArrayMessageNode(large)).substr(0, 5), "BF FF");
    large.append(filler.data(), 1);
    EXPECT_EQ(thrownText<SerializeException>([&] { encoded(ByteArrayMessageNode(large)); }),
              "to long byte array");

    ByteArrayMessageNode parsed(256);
    EXPECT_EQ(parsed.parse(bytes("80 02 AB CD"), 0), 4u);
    EXPECT_EQ(hex(parsed.value()), "AB CD");
}

TEST(AMessageNode, CreatesTheKindItsTagNamesAndRefusesUnusedTags)
{
    struct Case {
        uint8_t tag;
        const char* kind;
    };
    // Each kind is checked at both ends of its tag range.
    const Case cases[] = {
        {0x00, "null"}, {0x0F, "null"}, {0x10, "struct"}, {0x1F, "struct"}, {0x20, "list"},
        {0x2F, "list"}, {0x40, "string"}, {0x7F, "string"}, {0x80, "bytes"}, {0xBF, "bytes"},
        {0xC0, "bool"}, {0xC1, "bool"}, {0xC2, "integer"}, {0xC9, "integer"},
    };
    for (const Case& c : cases) {
        const boost::shared_ptr<AMessageNode> node = AMessageNode::createForTag(c.tag);
        const std::string kind = boost::dynamic_pointer_cast<NullMessageNode>(node)         ? "null"
                                 : boost::dynamic_pointer_cast<StructMessageNode>(node)    ? "struct"
                                 : boost::dynamic_pointer_cast<ListMessageNode>(node)      ? "list"
                                 : boost::dynamic_pointer_cast<StringMessageNode>(node)    ? "string"
                                 : boost::dynamic_pointer_cast<ByteArrayMessageNode>(node) ? "bytes"
                                 : boost::dynamic_pointer_cast<BoolMessageNode>(node)      ? "bool"
                                 : boost::dynamic_pointer_cast<IntegerMessageNode>(node)   ? "integer"
                                                                                           : "?";
        EXPECT_EQ(kind, c.kind) << int(c.tag);
    }
    // These are the ends of the two unused ranges.
    for (int tag : {0x30, 0x3F, 0xCA, 0xFF})
        EXPECT_EQ(thrownText<ParseException>([&] { AMessageNode::createForTag(static_cast<uint8_t>(tag)); }),
                  "node has unknown type")
            << tag;
}

TEST(AMessageNode, LeavesAreReadAndWrittenBackInTheirCanonicalForm)
{
    struct Case {
        const char* received;
        const char* written;
    };
    // Reading accepts several forms, but writing gives the shortest one: a null as 00, and
    // integers in their smallest width and without negative zero.
    const Case cases[] = {
        {"05", "00"}, // any tag 0x00 to 0x0F is null
        {"C0", "C0"},
        {"C1", "C1"},
        {"C4 00 05", "C2 05"},
        {"C3 00", "C2 00"},
        {"40 02 61 62", "40 02 61 62"},
    };
    for (const Case& c : cases) {
        const Buffer buffer = bytes(c.received);
        const boost::shared_ptr<AMessageNode> node = AMessageNode::createForTag(buffer.data()[0]);
        EXPECT_EQ(node->parse(buffer, 0), buffer.length()) << c.received;
        EXPECT_EQ(encoded(*node), c.written) << c.received;
    }
}

TEST(AMessageNode, ReadsNothingBeyondTheBuffer)
{
    // Each announces more bytes than the buffer holds.
    for (const char* truncated : {"", "40", "40 05 61 62", "80 03 01", "C6 00 01", "C8"}) {
        const Buffer buffer = bytes(truncated);
        // An empty buffer falls back to tag 0x00, so NullMessageNode's single readByte is the read
        // that fails.
        const uint8_t tag = buffer.length() ? buffer.data()[0] : 0x00;
        const boost::shared_ptr<AMessageNode> node = AMessageNode::createForTag(tag);
        // C6 00 01 announces four magnitude bytes but holds two, and C8 holds none, so the integer
        // read fails at the first missing byte.
        EXPECT_EQ(thrownText<std::out_of_range>([&] { node->parse(buffer, 0); }), "idx is out of range")
            << truncated;
    }
}
