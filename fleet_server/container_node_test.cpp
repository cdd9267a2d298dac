/*
 * Tests the container encoding byte by byte, writing inputs and expected outputs as hex text. It
 * covers the short and long count forms, ascending key order, the 0x7FF limit, repeated keys, how
 * get, find and has agree, and the nesting bound. Integer children appear as C2 followed by their
 * value byte.
 */
#include "fleet_server/container_node.h"

#include "fleet_server/test_bytes.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

using namespace kavrin;
using namespace kavrin::test;

namespace {

boost::shared_ptr<AMessageNode> integer(int64_t value)
{
    return boost::make_shared<IntegerMessageNode>(value);
}

// A list's set ignores its key, so each call appends one null.
ListMessageNode listOfNulls(uint32_t count)
{
    ListMessageNode list;
    for (uint32_t i = 0; i < count; ++i)
        list.set(0, boost::make_shared<NullMessageNode>());
    return list;
}

int64_t integerAt(const AContainerNode& container, uint8_t key)
{
    return boost::dynamic_pointer_cast<IntegerMessageNode>(container.get(key))->value();
}

// `levels` lists, each the one element of the one before.
std::string nestedLists(uint32_t levels)
{
    // Each 21 is a list of one element, and C2 07 is the integer that ends the chain, so the text
    // is levels + 2 bytes long.
    std::string text;
    for (uint32_t i = 0; i < levels; ++i)
        text += "21 ";
    return text + "C2 07";
}

} // namespace

TEST(StructMessageNode, WritesChildrenInKeyOrderWithTheShortOrLongCount)
{
    StructMessageNode node;
    EXPECT_EQ(encoded(node), "10");
    node.set(5, integer(5));
    node.set(1, integer(1));
    node.set(3, integer(3));
    // Keys set in the order 5, 1, 3 are written as 1, 3, 5 after tag 0x13, which carries count 3.
    EXPECT_EQ(encoded(node), "13 01 C2 01 03 C2 03 05 C2 05");

    StructMessageNode eight;
    for (uint8_t key = 0; key < 8; ++key)
        eight.set(key, boost::make_shared<NullMessageNode>());
    // Eight children need the long form: 0x10 + 0x08 with a high part of 0, then 0x08.
    EXPECT_EQ(encoded(eight).substr(0, 5), "18 08");
}

TEST(StructMessageNode, ReadsEitherCountFormAndKeepsTheLastOfARepeatedKey)
{
    StructMessageNode longForm;
    // 18 00 is the long form of count 0, read as 2 bytes; it re-encodes in the short form 10.
    EXPECT_EQ(longForm.parse(bytes("18 00"), 0), 2u);
    EXPECT_EQ(encoded(longForm), "10");

    StructMessageNode repeated;
    EXPECT_EQ(repeated.parse(bytes("12 03 C2 01 03 C2 02"), 0), 7u);
    EXPECT_EQ(repeated.children().size(), 1u);
    EXPECT_EQ(integerAt(repeated, 3), 2);

    // 1A 00 announces 512 entries; the reader looks for all of them.
    StructMessageNode announced;
    // After key 01 and child 00, the reader wants a second entry at index 4 of the 4 bytes, and
    // readByte's std::out_of_range escapes.
    EXPECT_EQ(thrownText<std::out_of_range>([&] { announced.parse(bytes("1A 00 01 00"), 0); }),
              "idx is out of range");
}

TEST(ListMessageNode, CountsUpTo0x7FFAndKeepsElementOrder)
{
    EXPECT_EQ(encoded(listOfNulls(0)), "20");
    EXPECT_EQ(encoded(listOfNulls(7)).substr(0, 2), "27");
    EXPECT_EQ(encoded(listOfNulls(8)).substr(0, 5), "28 08");
    // 0x7FF is 0x2F (0x20 + 0x08 + 7) followed by 0xFF.
    EXPECT_EQ(encoded(listOfNulls(0x7FF)).substr(0, 5), "2F FF");
    EXPECT_EQ(thrownText<SerializeException>([] { encoded(listOfNulls(0x800)); }), "to long list");

    ListMessageNode parsed;
    // Three tag-and-value pairs after the one count byte make 7 bytes.
    EXPECT_EQ(parsed.parse(bytes("23 C2 03 C2 01 C2 02"), 0), 7u);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(integerAt(parsed, 0), 3);
    EXPECT_EQ(integerAt(parsed, 2), 2);
    EXPECT_EQ(encoded(parsed), "23 C2 03 C2 01 C2 02");
}

TEST(AContainerNode, GetFindsKeysOrPositionsAndHasReportsThem)
{
    ListMessageNode list = listOfNulls(2);
    EXPECT_TRUE(list.has(0));
    EXPECT_TRUE(list.has(1));
    EXPECT_FALSE(list.has(2));
    EXPECT_EQ(thrownText<std::out_of_range>([&] { list.get(2); }), "can't find node");
    // Position 300 can only be asked for through at, since get takes a uint8_t.
    EXPECT_EQ(thrownText<std::out_of_range>([&] { list.at(300); }), "can't find node");

    StructMessageNode node;
    node.set(9, integer(1));
    node.set(9, integer(2));
    EXPECT_TRUE(node.has(9));
    EXPECT_FALSE(node.has(8));
    EXPECT_EQ(integerAt(node, 9), 2);
    EXPECT_EQ(thrownText<std::out_of_range>([&] { node.get(8); }), "can't find node");
}

TEST(AContainerNode, FindGivesWhatGetFindsOrNothing)
{
    ListMessageNode list = listOfNulls(2);
    StructMessageNode node;
    node.set(9, integer(2));
    struct Case {
        const AContainerNode* container;
        uint8_t key;
        bool present;
    };
    // Key 255 on a two-element list checks that find reports absence for a key far past the end.
    const Case cases[] = {{&list, 0, true},  {&list, 1, true},  {&list, 2, false},
                          {&list, 255, false}, {&node, 9, true}, {&node, 8, false}};
    for (const Case& c : cases) {
        const boost::shared_ptr<AMessageNode> found = c.container->find(c.key);
        ASSERT_EQ(found != nullptr, c.present) << unsigned(c.key);
        if (c.present) {
            EXPECT_EQ(found, c.container->get(c.key)) << unsigned(c.key);
        }
    }
}

TEST(AContainerNode, BoundsHowDeeplyContainersNest)
{
    ListMessageNode deepest;
    // 32 lists at levels 1 to 32 are allowed, and the integer makes 32 + 2 = 34 bytes.
    EXPECT_EQ(deepest.parse(bytes(nestedLists(AContainerNode::maxNestingLevel)), 0),
              AContainerNode::maxNestingLevel + 2);

    ListMessageNode tooDeep;
    // The 33rd list is at level 33, one past maxNestingLevel.
    EXPECT_EQ(thrownText<ParseException>(
                  [&] { tooDeep.parse(bytes(nestedLists(AContainerNode::maxNestingLevel + 1)), 0); }),
              "node nesting too deep");

    // Structs and lists count alike.
    StructMessageNode mixed;
    std::string text;
    // i runs from 0 to 32, making 33 containers: structs with one child under key 01 alternate
    // with one-element lists, and the 33rd exceeds the bound.
    for (uint32_t i = 0; i <= AContainerNode::maxNestingLevel; ++i)
        text += i % 2 ? "21 " : "11 01 ";
    EXPECT_EQ(thrownText<ParseException>([&] { mixed.parse(bytes(text + "00"), 0); }), "node nesting too deep");
}
