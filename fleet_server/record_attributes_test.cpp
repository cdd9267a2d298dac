/*
 * Exercises AStructAttribute through the record types: records are written under key 1 into a
 * scratch container and compared as hex text, and received records are parsed from hex payloads
 * and judged by the exception text or the resulting state.
 */
#include "fleet_server/record_attributes.h"

#include "fleet_server/test_bytes.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

using namespace kavrin;
using namespace kavrin::test;

namespace {

// Key 1 of a payload holds the record.
Message under1(const std::string& hexNode)
{
    return payload("14 03 01 " + hexNode);
}

// Returns "-" when serialize yields no node, which happens for an absent struct that is not
// required.
template <class Record>
std::string written(const Record& record, bool required = true)
{
    StructMessageNode container;
    const boost::shared_ptr<AMessageNode> node = record.serialize(1, container, false, required);
    return node ? encoded(*node) : "-";
}

// Stores the signed coordinates as their 32-bit pattern, then marks the position itself Set, since
// a struct whose own state is unset counts as absent even when its members hold values.
void setPosition(PositionAttribute& position, int32_t latitude, int32_t longitude)
{
    position.latitude.set(static_cast<uint32_t>(latitude));
    position.longitude.set(static_cast<uint32_t>(longitude));
    position.set();
}

} // namespace

// privacyMode is set before time, yet time (key 1) is written first and privacyMode (key 10) last,
// so the written order follows visitMembers, not the order of the set calls; unset optional
// members leave no trace.
TEST(AStructAttribute, WritesSetMembersInKeyOrderAndLeavesOutAbsentOptionalOnes)
{
    UpdateRecordAttribute record;
    record.privacyMode.set(false);
    record.time.set(7);
    record.gpsFix.gpsState.set(GPSState::Current);
    setPosition(record.gpsFix.position, 1, 2);
    record.gpsFix.time.set(6);
    record.gpsFix.course.set(90);
    record.gpsFix.speed.set(300);
    record.gpsFix.set();
    record.set();
    EXPECT_EQ(written(record), "13 01 C2 07 02 15 01 C2 01 02 12 01 C2 01 02 C2 02 03 C2 06 04 C2 5A 05 C4 01 2C "
                               "0A C0");

    UpdateRecordAttribute minimal;
    minimal.time.set(-1);
    minimal.set();
    EXPECT_EQ(written(minimal), "11 01 C3 01");
}

// An absent required struct throws, an absent optional one writes nothing, and a Set struct still
// throws when any required member, here description or the update record's time, is missing.
TEST(AStructAttribute, AbsentOrIncompleteStructsFollowTheFieldRules)
{
    DestinationAttribute absent;
    EXPECT_EQ(thrownText<SerializeException>([&] { written(absent); }), "missing attribute");
    EXPECT_EQ(written(absent, false), "-");

    DestinationAttribute incomplete;
    setPosition(incomplete.position, 1, 2);
    incomplete.set();
    EXPECT_EQ(thrownText<SerializeException>([&] { written(incomplete); }), "missing attribute");

    UpdateRecordAttribute withoutTime;
    withoutTime.docked.set(true);
    withoutTime.set();
    EXPECT_EQ(thrownText<SerializeException>([&] { written(withoutTime); }), "missing attribute");
}

// Each row gives a received node, whether it may be null, and the expected outcome: an exception
// text, or the attribute's state when nothing is thrown.
TEST(AStructAttribute, ReceivedStructsAreCheckedMemberByMember)
{
    struct Case {
        const char* node;
        bool nullable;
        const char* outcome;
    };
    const Case cases[] = {
        {"12 01 12 01 C2 01 02 C2 02 02 40 01 78", false, "Set"},
        {"11 01 12 01 C2 01 02 C2 02", false, "missing attribute"},  // no description
        {"12 01 40 01 78 02 40 01 78", false, "attribute parse error"}, // position is a text
        {"12 01 11 01 C2 01 02 40 00", false, "missing attribute"},  // position without longitude
        {"00", true, "Null"},
        {"00", false, "attribute parse error"},
        {"21 00", true, "attribute parse error"},
    };
    for (const Case& c : cases) {
        DestinationAttribute destination;
        const Message message = under1(c.node);
        std::string outcome =
            thrownText<ParseException>([&] { destination.parse(1, message, c.nullable, false); });
        if (outcome == "no exception")
            outcome = destination.state() == AAttribute::Set ? "Set" : "Null";
        EXPECT_EQ(outcome, c.outcome) << c.node;
    }
}

// The final argument true marks the field required, yet the missing optional name still leaves the
// entry Set.
TEST(AStructAttribute, OptionalMembersMayBeMissingOnReceipt)
{
    TelephoneNumberAttribute entry;
    entry.parse(1, under1("11 01 40 04 30 36 31 32"), false, true);
    EXPECT_EQ(entry.state(), AAttribute::Set);
    EXPECT_EQ(entry.number.value(), "0612");
    EXPECT_EQ(entry.name.state(), AAttribute::Absent);
}

// -33500000 written as its unsigned pattern reads back as 4261467296, which is 2^32 minus
// 33500000; casting it back to int32_t recovers the signed value.
TEST(PositionAttribute, CarriesSignedMicrodegreesAsTheir32BitPattern)
{
    PositionAttribute position;
    setPosition(position, -33500000, 151200000);
    EXPECT_EQ(written(position), "12 01 C6 FE 00 D4 A0 02 C6 09 03 21 00");

    PositionAttribute parsed;
    parsed.parse(1, under1("12 01 C6 FE 00 D4 A0 02 C6 09 03 21 00"), false, true);
    EXPECT_EQ(parsed.latitude.value(), 4261467296u);
    EXPECT_EQ(static_cast<int32_t>(parsed.latitude.value()), -33500000);
    EXPECT_EQ(static_cast<int32_t>(parsed.longitude.value()), 151200000);
}
