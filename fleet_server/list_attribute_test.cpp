/*
 * Tests for ListAttribute: a list node under key 1 of a message parses into ordered elements and
 * writes back to the same bytes. The tests also check the third and fourth arguments of parse and
 * serialize. When the third is false a null node is refused, and when the fourth is true a missing
 * key fails with "missing attribute". Each input is built through payload, so every case runs
 * through the full message parser before the attribute sees it. Failures are compared by the
 * exception's text.
 */
#include "fleet_server/list_attribute.h"

#include "fleet_server/record_attributes.h"
#include "fleet_server/test_bytes.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

using namespace kavrin;
using namespace kavrin::test;

namespace {

using Texts = ListAttribute<Attribute<std::string> >;

// A message whose key 1 holds the node encoded after "14 22 01".
Message under1(const std::string& hexNode)
{
    return payload("14 22 01 " + hexNode);
}

// The fourth argument is false, so an absent key alone never causes the failure; the text comes
// from the node's shape or from the null rule.
std::string parseFailure(Texts& list, const Message& message, bool nullable)
{
    return thrownText<ParseException>([&] { list.parse(1, message, nullable, false); });
}

// Gives an element in the Set state; a default-constructed Attribute is not set, and serializing a
// list that holds one fails.
Attribute<std::string> text(const char* value)
{
    Attribute<std::string> element;
    element.set(value);
    return element;
}

} // namespace

TEST(ListAttribute, ReadsElementsInOrderAndWritesThemBack)
{
    Texts list;
    // Three one-byte strings; index 0 must be "a" and index 2 "c", so the order is kept.
    list.parse(1, under1("23 40 01 61 40 01 62 40 01 63"), false, true);
    ASSERT_EQ(list.state(), AAttribute::Set);
    ASSERT_EQ(list.elements().size(), 3u);
    EXPECT_EQ(list.elements()[0].value(), "a");
    EXPECT_EQ(list.elements()[2].value(), "c");

    Message message(0x1422);
    list.serialize(1, message, false, true);
    Buffer buffer(0, 200);
    message.toBuffer(buffer);
    // The written bytes equal the parsed input, list header included, so the round trip is exact.
    EXPECT_EQ(hex(buffer), "14 22 01 23 40 01 61 40 01 62 40 01 63");

    Texts empty;
    // An empty list still counts as Set, unlike a missing key, and is written back as the single
    // byte it was read from.
    empty.parse(1, under1("20"), false, true);
    EXPECT_EQ(empty.state(), AAttribute::Set);
    EXPECT_TRUE(empty.elements().empty());
    StructMessageNode node;
    EXPECT_EQ(encoded(*empty.serialize(1, node, false, true)), "20");
}

TEST(ListAttribute, ReadsElementsBeyondPosition255)
{
    // The first 256 elements encode 0 in two bytes and the other 44 encode 256 in three. A value
    // of 256 starting exactly at index 256 shows that positions past 255 are neither truncated nor
    // wrapped onto earlier ones.
    std::string elements = "29 2C"; // 300 elements
    for (int i = 0; i < 300; ++i)
        elements += i < 256 ? " C2 00" : " C4 01 00";
    ListAttribute<Attribute<uint32_t> > list;
    list.parse(1, under1(elements), false, true);
    ASSERT_EQ(list.elements().size(), 300u);
    EXPECT_EQ(list.elements()[255].value(), 0u);
    EXPECT_EQ(list.elements()[256].value(), 256u);
    EXPECT_EQ(list.elements()[299].value(), 256u);
}

TEST(ListAttribute, NullMissingAndWrongNodesFollowTheFieldRules)
{
    Texts list;
    list.parse(1, under1("21 40 01 61"), true, false);
    // A null node is refused when the third argument is false, even though the list had been Set
    // by the previous parse.
    EXPECT_EQ(parseFailure(list, under1("00"), false), "attribute parse error");
    list.parse(1, under1("00"), true, false);
    EXPECT_EQ(list.state(), AAttribute::Null);
    EXPECT_TRUE(list.elements().empty());

    list.parse(1, under1("21 40 01 61"), true, false);
    // A message without key 1 resets a Set list to Absent and drops its elements, as long as the
    // fourth argument is false.
    list.parse(1, Message(0x1422), true, false);
    EXPECT_EQ(list.state(), AAttribute::Absent);
    EXPECT_TRUE(list.elements().empty());
    EXPECT_EQ(thrownText<ParseException>([&] { list.parse(1, Message(0x1422), true, true); }),
              "missing attribute");

    // A bare string where a list is expected fails as a parse error. So does a list whose second
    // element is an integer. Neither failure changes the Absent state left before.
    EXPECT_EQ(parseFailure(list, under1("40 01 61"), true), "attribute parse error");
    EXPECT_EQ(parseFailure(list, under1("22 40 01 61 C2 01"), true), "attribute parse error");
    EXPECT_EQ(list.state(), AAttribute::Absent);

    ListAttribute<StatusAttribute> statuses;
    // The struct element's own failure keeps its "missing attribute" text instead of becoming a
    // generic parse error.
    EXPECT_EQ(thrownText<ParseException>([&] { statuses.parse(1, under1("21 11 01 C2 05"), true, false); }),
              "missing attribute");
}

TEST(ListAttribute, AnElementThatIsNotSetFailsBeforeTheContainerIsTouched)
{
    Texts list;
    list.set({text("a"), Attribute<std::string>()});
    StructMessageNode container;
    // Every element is checked before anything is written, so container gains no key 1 when the
    // second element is unset.
    EXPECT_EQ(thrownText<SerializeException>([&] { list.serialize(1, container, false, false); }),
              "missing attribute");
    EXPECT_FALSE(container.has(1));

    Texts null;
    null.setNull();
    EXPECT_EQ(encoded(*null.serialize(1, container, true, true)), "00");
    // A list that was never set fails under the fourth argument instead of being written as null.
    EXPECT_EQ(thrownText<SerializeException>([&] { Texts().serialize(1, container, true, true); }),
              "missing attribute");
}
