/*
 * Tests the wire form of Message: a two-byte id, high byte first, followed by key and node pairs.
 * Parsing keeps the last node of a repeated key, and writing puts the children in ascending key
 * order whatever order they were read in. Every decoding failure must surface as ParseException
 * with a fixed text, deep nesting included. toBuffer must replace the buffer's contents and leave
 * it empty when writing fails.
 */
#include "fleet_server/message.h"

#include "fleet_server/test_bytes.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

using namespace kavrin;
using namespace kavrin::test;

namespace {

// Parses into a new Message so each case starts empty, and returns the text of the ParseException
// thrown.
std::string fromBufferFailure(const Buffer& buffer)
{
    Message message;
    return thrownText<ParseException>([&] { message.fromBuffer(buffer); });
}

} // namespace

TEST(Message, IsTheIdFollowedByKeyedChildren)
{
    Message message(0x1403);
    Buffer buffer(0, 200);
    message.toBuffer(buffer);
    EXPECT_EQ(hex(buffer), "14 03");

    message.set(0, boost::make_shared<IntegerMessageNode>(5));
    message.toBuffer(buffer);
    EXPECT_EQ(hex(buffer), "14 03 00 C2 05");

    Message parsed = payload("14 03 09 21 11 01 40 01 61 00 C2 07");
    EXPECT_EQ(parsed.messageId(), 0x1403);
    EXPECT_EQ(parsed.children().size(), 2u);
    EXPECT_TRUE(parsed.has(9));
    EXPECT_EQ(parsed.find(9), parsed.get(9));
    EXPECT_EQ(parsed.find(8), nullptr);
    Buffer written(0, 200);
    parsed.toBuffer(written);
    // Read as key 9 then key 0, written back as key 0 then key 9.
    EXPECT_EQ(hex(written), "14 03 00 C2 07 09 21 11 01 40 01 61");
}

TEST(Message, KeepsTheLastOfARepeatedKey)
{
    // Key 0 appears twice; only the later node, holding 2, survives.
    const Message message = payload("14 03 00 C2 01 00 C2 02");
    EXPECT_EQ(message.children().size(), 1u);
    EXPECT_EQ(boost::dynamic_pointer_cast<IntegerMessageNode>(message.get(0))->value(), 2);
}

TEST(Message, FromBufferTurnsEveryFailureIntoParseExceptionWithItsText)
{
    struct Case {
        const char* payload;
        const char* text;
    };
    const Case cases[] = {
        {"", "idx is out of range"},
        {"14", "idx is out of range"},
        {"14 03 01", "idx is out of range"},             // a key without its node
        {"14 03 01 40 05 61 62", "idx is out of range"}, // a text longer than the payload
        {"14 03 01 30", "node has unknown type"},
        {"14 03 01 CA", "node has unknown type"},
        {"14 03 01 12 01 C2 01", "idx is out of range"}, // a struct short of an entry
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromBufferFailure(bytes(c.payload)), c.text) << c.payload;
}

TEST(Message, RefusesDeepNestingWithoutExhaustingTheStack)
{
    // A payload made of one-byte list headers, each the single element of the last.
    Buffer buffer = bytes("14 03 01");
    const uint8_t listOfOne = 0x21;
    // Each 0x21 opens a list whose only element is the next header, so 60000 levels must be
    // refused with a depth error instead of recursing until the stack runs out.
    for (int i = 0; i < 60000; ++i)
        buffer.append(&listOfOne, 1);
    EXPECT_EQ(fromBufferFailure(buffer), "node nesting too deep");
}

TEST(Message, ToBufferReplacesTheContentsAndLeavesNothingAfterAFailure)
{
    Buffer buffer = bytes("AA BB CC");
    const uint32_t capacity = buffer.capacity();
    Message message(0x1401);
    message.toBuffer(buffer);
    EXPECT_EQ(hex(buffer), "14 01");
    // The existing storage is reused: the three old bytes are replaced, not appended to.
    EXPECT_EQ(buffer.capacity(), capacity);

    message.set(4, boost::make_shared<IntegerMessageNode>(1));
    message.set(5, boost::make_shared<StringMessageNode>(std::string(0x4000, 'x')));
    // 0x4000 characters are more than a text node may hold; although the id and key 4 come first,
    // the buffer is left empty.
    EXPECT_EQ(thrownText<SerializeException>([&] { message.toBuffer(buffer); }), "to long string");
    EXPECT_EQ(buffer.length(), 0u);
}
