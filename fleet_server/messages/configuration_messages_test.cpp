/*
 * Tests decoding of the configuration messages from spaced hex payloads: the reference rule shared
 * by all ten classes, the three states of each setting, integer widths, the address list of
 * NetworkCfgMsg and the status records of AStatusCfgMsg. parseFailure decodes through
 * AKavrinMessage::fromMessage, which picks the class by the payload's id, and returns the
 * ParseException text.
 */
#include "fleet_server/messages/configuration_messages.h"

#include "fleet_server/test_bytes.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavrin;
using namespace kavrin::test;

namespace {

// The ids of the ten concrete configuration classes, as the two spaced hex bytes that begin their
// payloads.
const char* const configurationIds[] = {"14 21", "14 22", "14 24", "14 19", "14 29",
                                        "14 27", "14 28", "14 25", "14 30", "14 26"};

std::string parseFailure(const std::string& hexBytes)
{
    return thrownText<ParseException>([&] { AKavrinMessage::fromMessage(payload(hexBytes)); });
}

// Gathers the states in the order given so one comparison covers all fields of a message.
std::vector<AAttribute::State> states(std::initializer_list<const AAttribute*> fields)
{
    std::vector<AAttribute::State> result;
    for (const AAttribute* field : fields)
        result.push_back(field->state());
    return result;
}

} // namespace

TEST(ACfgMsg, EveryConfigurationNeedsItsReferenceUnderKey255)
{
    for (const char* id : configurationIds) {
        const std::string prefix = id;
        // Reference 1 under key 0 and configuration reference 0x2A = 42 under key 255.
        const boost::shared_ptr<ACfgMsg> message = decoded<ACfgMsg>(prefix + " 00 C2 01 FF C2 2A");
        ASSERT_TRUE(message) << id;
        EXPECT_EQ(message->configurationReference.value(), 42u) << id;
        EXPECT_EQ(parseFailure(prefix + " 00 C2 01"), "missing attribute") << id;
        // Null and an empty text under key 255 are both refused, so Required takes neither Null
        // nor a node of another kind.
        EXPECT_EQ(parseFailure(prefix + " FF 00"), "attribute parse error") << id;
        EXPECT_EQ(parseFailure(prefix + " FF 40 00"), "attribute parse error") << id;
        // ToDevice classes decode but refuse to encode.
        EXPECT_EQ(thrownText<SerializeException>([&] { encoded(*message); }), "not implemented") << id;
    }
}

TEST(ACfgMsg, EachSettingIsSetNullOrAbsent)
{
    const AAttribute::State S = AAttribute::Set, N = AAttribute::Null, A = AAttribute::Absent;

    // Key by key: 1 holds C1 (Set), 2 holds Null, 3 is absent, 4 holds C0 (Set, false), 5 is
    // absent, 6 holds a text with no field and is skipped, 7 holds C1; hence S, N, A, S, A, S.
    const boost::shared_ptr<UICfgMsg> ui = decoded<UICfgMsg>("14 21 FF C2 01 01 C1 02 00 04 C0 06 40 00 07 C1");
    EXPECT_EQ(states({&ui->askDriverId, &ui->logbookEnabled, &ui->tripMode2Allowed, &ui->workingTimeEnabled,
                      &ui->tripModeFollowsWorkingTime, &ui->privacyModeEnabled}),
              (std::vector<AAttribute::State>{S, N, A, S, A, S}));
    EXPECT_FALSE(ui->workingTimeEnabled.value());

    // Null under every key gives Null for every setting, each asking for its default.
    const boost::shared_ptr<TripReportCfgMsg> trip =
        decoded<TripReportCfgMsg>("14 27 FF C2 01 01 00 02 00 03 00 04 00 05 00");
    EXPECT_EQ(states({&trip->enabled, &trip->minimumDuration, &trip->minimumDistance, &trip->powerOffTimeout,
                      &trip->standstillTimeout}),
              (std::vector<AAttribute::State>{N, N, N, N, N}));

    // "C4 01 2C" is 0x012C = 300, and the eight bytes after C8 are 2^32 = 4294967296, which fits
    // only because maximumDistance is 64 bits.
    const boost::shared_ptr<StandstillReportCfgMsg> standstill =
        decoded<StandstillReportCfgMsg>("14 28 FF C2 01 01 C1 02 C4 01 2C 03 C8 00 00 00 01 00 00 00 00");
    EXPECT_EQ(standstill->minimumDuration.value(), 300);
    EXPECT_EQ(standstill->maximumDistance.value(), 4294967296LL);

    // C6 carries four bytes, 0x00011170 = 70000, too wide for the 16-bit speedLimit; "C3 01" gives
    // -1 for the signed duration.
    const boost::shared_ptr<OverspeedReportCfgMsg> overspeed =
        decoded<OverspeedReportCfgMsg>("14 25 FF C2 01 01 C1 02 C6 00 01 11 70 03 C3 01");
    EXPECT_EQ(overspeed->speedLimit.value(), 4464); // the low 16 bits of 70000
    EXPECT_EQ(overspeed->minimumDuration.value(), -1);

    // "C2 3C" is 60; key 2 is Null, not absent.
    const boost::shared_ptr<CyclicUpdateCfgMsg> cyclic = decoded<CyclicUpdateCfgMsg>("14 24 FF C2 01 01 C2 3C 02 00");
    EXPECT_EQ(cyclic->primaryInterval.value(), 60);
    EXPECT_EQ(cyclic->secondaryInterval.state(), N);

    EXPECT_TRUE(decoded<PowerReportCfgMsg>("14 30 FF C2 01 01 C1")->enabled.value());
    EXPECT_EQ(decoded<ETAReportCfgMsg>("14 26 FF C2 01 01 00")->enabled.state(), N);
    // A Nullable setting still checks the node's kind: a text under the boolean key 3 is refused.
    EXPECT_EQ(parseFailure("14 21 FF C2 01 03 40 00"), "attribute parse error");
}

TEST(NetworkCfgMsg, TakesAddressTextsUncheckedAndIgnoresKey2)
{
    // Key 1 is a list of two texts, "a:1" and an empty one, both accepted unchecked; key 2 holds
    // C1 with no field and is ignored; key 3 is Null.
    const boost::shared_ptr<NetworkCfgMsg> network =
        decoded<NetworkCfgMsg>("14 22 FF C2 01 01 22 40 03 61 3A 31 40 00 02 C1 03 00");
    ASSERT_EQ(network->serverAddresses.elements().size(), 2u);
    EXPECT_EQ(network->serverAddresses.elements()[0].value(), "a:1");
    EXPECT_EQ(network->preferredOperators.state(), AAttribute::Null);
    // A list whose element is an integer, and an integer in place of the list, are both refused.
    EXPECT_EQ(parseFailure("14 22 FF C2 01 01 21 C2 01"), "attribute parse error");
    EXPECT_EQ(parseFailure("14 22 FF C2 01 01 C2 01"), "attribute parse error");
}

TEST(AStatusCfgMsg, ReadsTheStatusList)
{
    // Two records, each a struct of key 1, the status id, and key 2, the text: 5 with "a", then 6
    // with an empty text.
    const boost::shared_ptr<StatusCfgMsg> statuses =
        decoded<StatusCfgMsg>("14 19 FF C2 01 01 22 12 01 C2 05 02 40 01 61 12 01 C2 06 02 40 00");
    ASSERT_EQ(statuses->statuses.elements().size(), 2u);
    EXPECT_EQ(statuses->statuses.elements()[0].statusId.value(), 5u);
    EXPECT_EQ(statuses->statuses.elements()[0].text.value(), "a");
    EXPECT_EQ(statuses->statuses.elements()[1].statusId.value(), 6u);

    // "20" is a list of no elements: Set and empty, unlike the "00" Null in the next line.
    const boost::shared_ptr<OrderStatusCfgMsg> empty = decoded<OrderStatusCfgMsg>("14 29 FF C2 01 01 20");
    EXPECT_EQ(empty->statuses.state(), AAttribute::Set);
    EXPECT_TRUE(empty->statuses.elements().empty());
    EXPECT_EQ(decoded<OrderStatusCfgMsg>("14 29 FF C2 01 01 00")->statuses.state(), AAttribute::Null);

    // A record lacking key 2 fails as a missing entry; an element that is not a record is the
    // wrong kind.
    EXPECT_EQ(parseFailure("14 19 FF C2 01 01 21 11 01 C2 05"), "missing attribute");
    EXPECT_EQ(parseFailure("14 19 FF C2 01 01 21 C2 05"), "attribute parse error");
}
