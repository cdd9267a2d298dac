/*
 * Tests the text dump through operator<<. They check the indentation of nested containers, one
 * line per leaf kind and the time shown beside integers. They also check that base and case flags
 * set by the caller neither reach into the dump nor are lost after it.
 */
#include "fleet_server/message_dump.h"

#include "fleet_server/message.h"
#include "fleet_server/test_bytes.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <limits>
#include <sstream>

using namespace kavrin;
using namespace kavrin::test;

namespace {

std::string dumped(const AMessageNode& node)
{
    std::ostringstream out;
    out << node;
    return out.str();
}

} // namespace

TEST(MessageDump, IndentsChildrenUnderTheirKeys)
{
    // Id 0x1403 with two children: key 0 holds integer 7, and key 9 holds a one-element list of a
    // struct whose key 1 is the string "0612". Each level adds four spaces.
    const Message message = payload("14 03 00 C2 07 09 21 11 01 40 04 30 36 31 32");
    EXPECT_EQ(dumped(message),
              "Message 0x1403 with 2 MessageNode(s)\n"
              "    [0x0] Integer: 7 (Sat Jan  1 00:00:07 2000)\n"
              "    [0x9] List with 1 MessageNode(s):\n"
              "        [0x0] Struct with 1 MessageNode(s):\n"
              "            [0x1] String: 0612\n");
}

TEST(MessageDump, WritesOneLinePerLeaf)
{
    // Keys 0x1a to 0x1c hold null, true and "hi", and key 0xff holds three bytes, so keys print in
    // lowercase hex.
    const Message message = payload("14 2e 1a 00 1b c1 1c 40 02 68 69 ff 80 03 0a ff 00");
    EXPECT_EQ(dumped(message),
              "Message 0x142e with 4 MessageNode(s)\n"
              "    [0x1a] NULL\n"
              "    [0x1b] Boolean: true\n"
              "    [0x1c] String: hi\n"
              "    [0xff] ByteArray: 0a:ff:00\n");
}

TEST(MessageDump, ReadsIntegersAsSecondsOrMillisecondsSince2000)
{
    struct Case {
        int64_t value;
        const char* line;
    };
    const Case cases[] = {
        {0, "Integer: 0 (Sat Jan  1 00:00:00 2000)\n"},
        {-946684800, "Integer: -946684800 (Thu Jan  1 00:00:00 1970)\n"},
        {10000000000LL, "Integer: 10000000000 (Fri Jul 31 22:21:52 1908)\n"}, // seconds, wrapping in 32 bits
        {10000000001LL, "Integer: 10000000001 (Tue Apr 25 17:46:40 2000)\n"}, // milliseconds
        // Far beyond what asctime_r can print.
        {std::numeric_limits<int64_t>::max(), "Integer: 9223372036854775807 (invalid time)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dumped(IntegerMessageNode(c.value)), c.line) << c.value;
}

TEST(MessageDump, PrintsDecimalsInDecimalAfterAByteArrayAndRestoresTheStream)
{
    StructMessageNode node;
    node.set(1, boost::make_shared<ByteArrayMessageNode>(bytes("0a")));
    ListMessageNode list;
    for (int i = 0; i < 11; ++i)
        list.set(0, boost::make_shared<IntegerMessageNode>(12));
    node.set(2, boost::make_shared<ListMessageNode>(list));

    std::ostringstream out;
    // The caller's hex and uppercase must not change the decimal values inside the dump. They must
    // be back in force afterwards, so 255 ends the text as "FF".
    out << std::hex << std::uppercase;
    out << node << 255;
    const std::string text = out.str();
    EXPECT_NE(text.find("    [0x2] List with 11 MessageNode(s):\n"), std::string::npos) << text;
    EXPECT_NE(text.find("        [0xa] Integer: 12 (Sat Jan  1 00:00:12 2000)\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "FF");
}
