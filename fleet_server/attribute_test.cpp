/*
 * Tests the Absent/Null/Set rules across the four mixes of nullable and required, and the
 * conversions of Attribute to and from nodes. The helpers put a node under key 1 in a struct node
 * and run parse or serialize. Each outcome becomes one string: a state name, an exception's text
 * or encoded bytes. Each use's expectations then fit in one table row. absentValue builds a field
 * over filled bytes to show that the constructor defines the value.
 */
#include "fleet_server/attribute.h"

#include "fleet_server/test_bytes.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstring>
#include <new>
#include <limits>

using namespace kavrin;
using namespace kavrin::test;

namespace {

struct Use {
    bool nullable;
    bool required;
    const char* name;
};

// The tables below index their rows in this order.
const Use uses[] = {
    {false, false, "optional"},
    {true, false, "optional nullable"},
    {false, true, "required"},
    {true, true, "required nullable"},
};

// The field under key 1, or nothing, in a struct node.
StructMessageNode holding(const boost::shared_ptr<AMessageNode>& node)
{
    StructMessageNode container;
    // An empty pointer leaves key 1 unset. This is the missing-key case.
    if (node)
        container.set(1, node);
    return container;
}

// "Absent", "Null", "Set" or the text of the ParseException.
std::string received(Attribute<uint32_t>& field, const boost::shared_ptr<AMessageNode>& node, const Use& use)
{
    const StructMessageNode container = holding(node);
    const std::string failure =
        thrownText<ParseException>([&] { field.parse(1, container, use.nullable, use.required); });
    // thrownText gives "no exception" when the call throws nothing. Any other text is the
    // exception's message.
    if (failure != "no exception")
        return failure;
    const char* const states[] = {"Absent", "Null", "Set"};
    // The State values 0, 1 and 2 index this array in the order Absent, Null, Set.
    return states[field.state()];
}

// The bytes written under key 1, "-" for nothing, or the SerializeException's text.
std::string sent(const Attribute<uint32_t>& field, const Use& use)
{
    StructMessageNode container;
    std::string failure = thrownText<SerializeException>([&] {
        const boost::shared_ptr<AMessageNode> node = field.serialize(1, container, use.nullable, use.required);
        // The returned node must be non-empty exactly when the container holds key 1.
        EXPECT_EQ(bool(node), container.has(1));
    });
    if (failure != "no exception")
        return failure;
    return container.has(1) ? encoded(*container.get(1)) : "-";
}

// The value of a copy of an Absent attribute constructed over garbage bytes.
template <class T>
T absentValue()
{
    // The storage is filled with 0xA5 first, so a byte the constructor left unset would show in
    // the copy. The field is destroyed by hand because it was built with placement new.
    alignas(Attribute<T>) unsigned char storage[sizeof(Attribute<T>)];
    std::memset(storage, 0xA5, sizeof storage);
    Attribute<T>* field = new (storage) Attribute<T>;
    const Attribute<T> copy(*field);
    field->~Attribute<T>();
    EXPECT_EQ(copy.state(), AAttribute::Absent);
    return copy.value();
}

template <class T>
T parsedFrom(int64_t wireValue)
{
    Attribute<T> field;
    // Parsing as required and not nullable makes any node of the wrong kind throw.
    field.parse(1, holding(boost::make_shared<IntegerMessageNode>(wireValue)), false, true);
    return field.value();
}

template <class T>
std::string written(T value)
{
    Attribute<T> field;
    field.set(value);
    StructMessageNode container;
    // A Set field always returns a node, so the dereference holds.
    return encoded(*field.serialize(1, container, false, true));
}

} // namespace

TEST(AAttribute, ReceivedFieldFollowsItsUse)
{
    const boost::shared_ptr<AMessageNode> missing;
    const boost::shared_ptr<AMessageNode> null = boost::make_shared<NullMessageNode>();
    const boost::shared_ptr<AMessageNode> text = boost::make_shared<StringMessageNode>("7");
    const boost::shared_ptr<AMessageNode> value = boost::make_shared<IntegerMessageNode>(7);
    struct Row {
        const char* missing;
        const char* null;
        const char* otherKind;
    };
    // Rows in the order of `uses`.
    const Row rows[] = {
        {"Absent", "attribute parse error", "attribute parse error"},
        {"Absent", "Null", "attribute parse error"},
        {"missing attribute", "attribute parse error", "attribute parse error"},
        {"missing attribute", "Null", "attribute parse error"},
    };
    // Each use gets a fresh field. The same field takes the four nodes in turn, so the last parse,
    // a Set, leaves the value 7.
    for (size_t i = 0; i < 4; ++i) {
        Attribute<uint32_t> field;
        EXPECT_EQ(received(field, missing, uses[i]), rows[i].missing) << uses[i].name;
        EXPECT_EQ(received(field, null, uses[i]), rows[i].null) << uses[i].name;
        EXPECT_EQ(received(field, text, uses[i]), rows[i].otherKind) << uses[i].name;
        EXPECT_EQ(received(field, value, uses[i]), "Set") << uses[i].name;
        EXPECT_EQ(field.value(), 7u);
    }
}

TEST(AAttribute, FailedOrEmptyParseKeepsTheLastValueAndAFailureKeepsTheState)
{
    Attribute<uint32_t> field;
    EXPECT_EQ(received(field, boost::make_shared<IntegerMessageNode>(9), uses[1]), "Set");
    // A bool node is not the integer node a uint32_t field reads. The parse fails, and the state
    // stays Set.
    EXPECT_EQ(received(field, boost::make_shared<BoolMessageNode>(true), uses[1]), "attribute parse error");
    EXPECT_EQ(field.state(), AAttribute::Set);
    // Attribute does not override forgetValue. A Null parse keeps the value 9 from before.
    EXPECT_EQ(received(field, boost::make_shared<NullMessageNode>(), uses[1]), "Null");
    EXPECT_EQ(field.value(), 9u);
}

TEST(AAttribute, SentFieldFollowsItsUse)
{
    Attribute<uint32_t> absent;
    Attribute<uint32_t> null;
    null.setNull();
    Attribute<uint32_t> set;
    set.set(7);
    struct Row {
        const char* absent;
        const char* null;
    };
    // A Null is written only where the field is nullable. An Absent field writes nothing when
    // optional and throws when required.
    const Row rows[] = {
        {"-", "-"},
        {"-", "00"},
        {"missing attribute", "missing attribute"},
        {"missing attribute", "00"},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent(absent, uses[i]), rows[i].absent) << uses[i].name;
        EXPECT_EQ(sent(null, uses[i]), rows[i].null) << uses[i].name;
        EXPECT_EQ(sent(set, uses[i]), "C2 07") << uses[i].name;
    }
    // clear returns the field to Absent, so an optional use writes nothing.
    set.clear();
    EXPECT_EQ(sent(set, uses[0]), "-");
}

TEST(AAttribute, SerializeReplacesWhatTheContainerHeldUnderTheKey)
{
    StructMessageNode container = holding(boost::make_shared<StringMessageNode>("old"));
    Attribute<int32_t> field;
    field.set(-5);
    // The integer node replaces the string node that key 1 held.
    const boost::shared_ptr<AMessageNode> node = field.serialize(1, container, false, false);
    EXPECT_EQ(container.get(1), node);
    EXPECT_EQ(encoded(container), "11 01 C3 05");
}

TEST(Attribute, IntegersKeepTheLowBitsOnReceiptAndExtendByTheirSignOnSending)
{
    // 65536 keeps only its low 16 bits, which are zero. 70000 - 65536 = 4464.
    EXPECT_EQ(parsedFrom<uint16_t>(65536), 0);
    EXPECT_EQ(parsedFrom<uint16_t>(70000), 4464);
    EXPECT_EQ(parsedFrom<uint32_t>(-1), 0xFFFFFFFFu);
    // 0xFFFFFFFF is cut to 32 bits and read as int32_t, giving -1. 0x1FFFFFFFE keeps 0xFFFFFFFE,
    // giving -2.
    EXPECT_EQ(parsedFrom<int32_t>(0xFFFFFFFFLL), -1);
    EXPECT_EQ(parsedFrom<int32_t>(0x1FFFFFFFELL), -2);
    EXPECT_EQ(parsedFrom<int64_t>(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::min());
    // Enumerations go through uint32_t. -1 becomes 0xFFFFFFFF, and 70000 fits as it is.
    EXPECT_EQ(parsedFrom<OrderState>(-1), static_cast<OrderState>(0xFFFFFFFFu));
    EXPECT_EQ(parsedFrom<OrderType>(70000), static_cast<OrderType>(70000));

    // int32_t -1 sign-extends to a 64-bit -1. uint32_t 0xFFFFFFFF zero-extends and stays positive.
    EXPECT_EQ(written<int32_t>(-1), "C3 01");
    EXPECT_EQ(written<uint32_t>(0xFFFFFFFFu), "C6 FF FF FF FF");
    EXPECT_EQ(written<uint32_t>(static_cast<uint32_t>(-33500000)), "C6 FE 00 D4 A0");
    EXPECT_EQ(written<uint16_t>(0xFFFF), "C4 FF FF");
    EXPECT_EQ(written<int64_t>(std::numeric_limits<int64_t>::max()), "C8 7F FF FF FF FF FF FF FF");
    // An enumeration goes through uint32_t and zero-extends like an unsigned integer.
    EXPECT_EQ(written(static_cast<WorkingState>(0xFFFFFFFFu)), "C6 FF FF FF FF");
    EXPECT_EQ(written(OrderState::Started), "C2 0B");
}

TEST(Attribute, OtherTypesTravelInTheirOwnNodeKind)
{
    EXPECT_EQ(written(true), "C1");
    EXPECT_EQ(written(std::string("ab")), "40 02 61 62");
    EXPECT_EQ(written(bytes("01 02")), "80 02 01 02");

    Attribute<bool> flag;
    // A bool field reads only a BoolMessageNode. An integer node throws even when its value is 1.
    EXPECT_EQ(thrownText<ParseException>(
                  [&] { flag.parse(1, holding(boost::make_shared<IntegerMessageNode>(1)), false, true); }),
              "attribute parse error");

    Attribute<Buffer> data;
    data.parse(1, holding(boost::make_shared<ByteArrayMessageNode>(bytes("0A FF"))), false, true);
    EXPECT_EQ(hex(data.value()), "0A FF");
}

TEST(Attribute, ValueIsDefinedWhileAbsent)
{
    // Built over garbage, so a value left unset would show.
    EXPECT_EQ(absentValue<uint32_t>(), 0u);
    EXPECT_EQ(absentValue<int64_t>(), 0);
    EXPECT_FALSE(absentValue<bool>());
    // The zeroed enumeration is expected to equal OrderState::Received.
    EXPECT_EQ(absentValue<OrderState>(), OrderState::Received);

    const Attribute<Buffer> data;
    EXPECT_EQ(data.value().length(), 0u);
    // The value starts as a buffer that is empty, with growth 200.
    EXPECT_EQ(data.value().growthPercent(), 200u);
}
