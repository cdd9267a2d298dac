/*
 * Tests that each report callback of the Controller becomes one queued server event with the
 * expected fields. The fixture stores an activated model in a temporary runtime folder and builds
 * a Controller with it. It starts that controller's loop, ignoring a failed start, runs the given
 * calls, and stops the loop. It then loads the message-queue file and decodes every entry with the
 * fleet simulator's codec. The tests compare message ids, the keys present, point fields and
 * odometer arithmetic, and check that reports are dropped and counted once the send queue is full.
 */
#include "daemon/controller.h"

#include "fleet_server/link/queue_file.h"
#include "testing/fleet_sim/node_codec.h"
#include "testing/local_peers/scoped_runtime_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>

namespace application {
namespace {

using ::testing::ElementsAre;

// Message identifiers that a decoded report's id() is compared with.
constexpr uint16_t standstillReportId = 0x1414;
constexpr uint16_t tripReportId = 0x1415;
constexpr uint16_t overspeedReportId = 0x141C;
constexpr uint16_t etaReportId = 0x1420;
constexpr uint16_t powerReportId = 0x142C;
// Subtracted from a Unix time to give the value expected in the trip report's idle-start field 6.
constexpr int64_t linkEpoch = 946684800;

// Builds a valid POI whose odometer has the given distance and offset; the expectations read its
// whole metres as (distance + offset) / 1000, so 1999 with offset 10000 gives 11.
POI point(int32_t latitude, int32_t longitude, uint32_t time, int64_t distance, int64_t offset = 0)
{
    POI poi;
    poi.valid = true;
    poi.position.set(latitude, longitude);
    poi.time = time;
    poi.odometer.distance = distance;
    poi.odometer.offset = offset;
    return poi;
}

// The reports of an activated unit whose server link is down: each waits in
// the send queue, which reaches the message-queue file when the loop stops.
// That file is where the messages are read back, with the test server's own
// decoder.
class ModelReportsTest : public ::testing::Test {
protected:
    ModelReportsTest()
    {
        // Saved before each test so the controller built in sent() loads an activated unit.
        Model stored;
        stored.activated = true;
        stored.save(database, true);
    }

    // Only what reports sends, not what an earlier call left queued.
    std::vector<fleetsim::Message> sent(const std::function<void(Controller&)>& reports)
    {
        // The file is removed first so the earlier contents of one test cannot mix with the next
        // call's messages.
        std::remove(queue.c_str());
        {
            // The inner scope ends the controller before its queue file is read back.
            Controller controller(database, queue, "ui-reports", "modem-reports");
            try {
                controller.onLoopStart();
            } catch (const std::exception&) {
                // Without the device's identifier file the links stay closed;
                // the loaded data are all the reports need.
            }
            reports(controller);
            controller.onLoopStop();
        }
        // Each entry holds the raw bytes of one message and its flag.
        kavrin::detail::MessageQueue waiting;
        kavrin::detail::loadMessageQueue(queue, waiting);
        std::vector<fleetsim::Message> messages;
        for (const kavrin::detail::QueueEntry& entry : waiting) {
            EXPECT_EQ(0u, entry.flag) << "every report is sent with acknowledgement";
            const uint8_t* bytes = entry.message->data();
            messages.push_back(fleetsim::decodeMessage(fleetsim::Bytes(bytes, bytes + entry.message->length())));
        }
        return messages;
    }

    fleetsim::Message sentOne(const std::function<void(Controller&)>& report)
    {
        const std::vector<fleetsim::Message> messages = sent(report);
        // Throwing here stops a test before it indexes a message that is not there.
        if (messages.size() != 1)
            throw std::runtime_error("expected one message, got " + std::to_string(messages.size()));
        return messages.front();
    }

    local_peers::ScopedRuntimeDir folder;
    const std::string database = folder.path() + "/database";
    const std::string queue = folder.path() + "/message-queue";
    // The callbacks ignore this model, so a default one is enough.
    Model reporter; // only passed along, as the model's own reports do
};

// The point layout the decoded node is read with: key 1 holds the position, with latitude under 1
// and longitude under 2; key 2 is the time and key 3 the odometer.
void expectPoint(const fleetsim::Node& node, int64_t latitude, int64_t longitude, int64_t unixTime, int64_t odometer)
{
    EXPECT_EQ(latitude, node.at(1).at(1).asInteger());
    EXPECT_EQ(longitude, node.at(1).at(2).asInteger());
    EXPECT_EQ(unixTime, node.at(2).asUnixTime());
    EXPECT_EQ(odometer, node.at(3).asInteger());
}

// References count 0, 1, 2 in send order across different report types, and each message has key
// 255.
TEST_F(ModelReportsTest, EveryReportIsAnEventWithItsOwnReferenceAndTheUpdateRecord)
{
    const std::vector<fleetsim::Message> messages = sent([&](Controller& controller) {
        controller.onPowerReport(reporter, true, INT_MAX);
        controller.onETAStateChanged(true, 77);
        controller.onStandstillReport(reporter, point(1, 2, 1700000000, 0), 0);
    });
    ASSERT_EQ(3u, messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(i, messages[i].reference());
        EXPECT_TRUE(messages[i].has(255));
    }
    EXPECT_EQ(powerReportId, messages[0].id());
    EXPECT_EQ(etaReportId, messages[1].id());
    EXPECT_EQ(standstillReportId, messages[2].id());
}

TEST_F(ModelReportsTest, TripReportsCountTheStartOdometerBackFromTheEndAndLeaveOutWhatIsUnknown)
{
    const POI previousEnd = point(52000000, 13000000, 1700000000, 1000, 10000);
    POI invalidPreviousEnd = previousEnd;
    invalidPreviousEnd.valid = false;
    const POI start = point(52100000, -13100000, 1700000600, 1999, 10000);
    // The driver corrected the odometer during the trip: the start's own
    // offset is not the end's.
    const POI end = point(52200000, 13200000, 1700001800, 5001, 10000);
    // Only the end's offset changes, so the two readings are no longer shifted by the same amount.
    POI corrected = end;
    corrected.odometer.offset = 500000;

    struct Case {
        const char* name;
        const POI& previous;
        const POI& end;
        int32_t idleStart;
        std::vector<uint8_t> keys;
        int64_t startOdometer;
        int64_t endOdometer;
    };
    // Key 4, the previous end, and key 6, the idle start, appear only when that point is valid and
    // that time is determined. Start odometer: the end's 15001 metres give 15, driven is 5 - 1 =
    // 4, so 11. With the corrected end, 505001 gives 505, and 505 - 4 = 501.
    const Case cases[] = {
        {"all known", previousEnd, end, 1700000100, {0, 1, 2, 3, 4, 5, 6, 255}, 11, 15},
        {"no previous trip, idle start undetermined", invalidPreviousEnd, end, INT_MAX, {0, 1, 2, 3, 5, 255}, 11, 15},
        {"odometer set during the trip", invalidPreviousEnd, corrected, INT_MAX, {0, 1, 2, 3, 5, 255}, 501, 505},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fleetsim::Message trip = sentOne([&](Controller& controller) {
            controller.onTripReport(reporter, c.previous, start, c.end, 2, 87, c.idleStart);
        });
        ASSERT_EQ(tripReportId, trip.id());
        ASSERT_EQ(c.keys, trip.keys());
        // The longitude is expected as the 32-bit pattern of the negative value, matching how
        // fillPoint sends it.
        expectPoint(trip.at(1), 52100000, static_cast<uint32_t>(-13100000), 1700000600, c.startOdometer);
        expectPoint(trip.at(2), 52200000, 13200000, 1700001800, c.endOdometer);
        EXPECT_EQ(2, trip.at(3).asInteger());
        EXPECT_EQ(87, trip.at(5).asInteger());
        // The previous-end checks run only in the case that sends key 4.
        if (trip.has(4)) {
            expectPoint(trip.at(4), 52000000, 13000000, 1700000000, 11);
            EXPECT_EQ(1700000100 - linkEpoch, trip.at(6).asInteger());
        }
    }
}

TEST_F(ModelReportsTest, OverspeedDistanceIsTheDifferenceOfWholeGpsMetres)
{
    struct Case {
        int64_t from;
        int64_t to;
        int64_t metres;
    };
    // The distance uses only the GPS part of each reading, truncated first. 2000/1000 - 1999/1000
    // = 2 - 1 = 1, while 1999/1000 - 1000/1000 = 0 although 999 metres lie between them.
    for (const Case& c : {Case{1999, 2000, 1}, Case{1000, 1999, 0}}) {
        SCOPED_TRACE(c.from);
        const fleetsim::Message overspeed = sentOne([&](Controller& controller) {
            controller.onOverspeedReport(reporter, point(1, 2, 1700000000, c.from, 7000),
                                         point(3, 4, 1700000060, c.to, 7000), 131, 100);
        });
        ASSERT_EQ(overspeedReportId, overspeed.id());
        EXPECT_THAT(overspeed.keys(), ElementsAre(0, 1, 2, 3, 4, 5, 255));
        // The points' odometers include the offset: 1999 + 7000 = 8999 gives 8.
        expectPoint(overspeed.at(1), 1, 2, 1700000000, (c.from + 7000) / 1000);
        expectPoint(overspeed.at(2), 3, 4, 1700000060, (c.to + 7000) / 1000);
        EXPECT_EQ(131, overspeed.at(3).asInteger());
        EXPECT_EQ(100, overspeed.at(4).asInteger());
        EXPECT_EQ(c.metres, overspeed.at(5).asInteger());
    }
}

TEST_F(ModelReportsTest, PowerStandstillAndEtaReportsCarryTheirValues)
{
    const std::vector<fleetsim::Message> messages = sent([&](Controller& controller) {
        controller.onPowerReport(reporter, true, INT_MAX);
        controller.onPowerReport(reporter, false, 0);
        controller.onStandstillReport(reporter, point(5, 6, 1700000000, 2500, -1000), 0);
        controller.onETAStateChanged(true, 4711);
        controller.onETAStateChanged(false, 4711);
    });
    ASSERT_EQ(5u, messages.size());
    // Key 2, the previous duration, is missing here because INT_MAX marks it as undetermined.
    EXPECT_THAT(messages[0].keys(), ElementsAre(0, 1, 255)) << "an undetermined duration is left out";
    EXPECT_TRUE(messages[0].at(1).asBool());
    EXPECT_THAT(messages[1].keys(), ElementsAre(0, 1, 2, 255));
    EXPECT_FALSE(messages[1].at(1).asBool());
    EXPECT_EQ(0, messages[1].at(2).asInteger());
    EXPECT_THAT(messages[2].keys(), ElementsAre(0, 1, 2, 255));
    // A negative offset lowers the reading: 2500 - 1000 = 1500 gives 1.
    expectPoint(messages[2].at(1), 5, 6, 1700000000, 1);
    EXPECT_EQ(0, messages[2].at(2).asInteger()) << "a duration of 0 is still sent";
    for (size_t i : {3u, 4u}) {
        EXPECT_EQ(etaReportId, messages[i].id());
        EXPECT_EQ(4711, messages[i].at(2).asInteger());
    }
    // Started and stopped arrive as 0 and 1 in key 1.
    EXPECT_EQ(0, messages[3].at(1).asInteger());
    EXPECT_EQ(1, messages[4].at(1).asInteger());
}

TEST_F(ModelReportsTest, NothingIsSentForAUnitThatIsNotActivated)
{
    Model notActivated;
    // This overwrites the activated model the fixture saved, so the controller loads an inactive
    // unit.
    notActivated.save(database, true);
    EXPECT_TRUE(sent([&](Controller& controller) {
                    controller.onPowerReport(reporter, true, 10);
                    controller.onETAStateChanged(true, 1);
                }).empty());
}

// A report of the device's own accord that finds the send queue full is
// lost, and counted where whoever watches the daemon can see it.
TEST_F(ModelReportsTest, AReportThatFindsTheSendQueueFullIsDroppedAndCounted)
{
    const std::vector<fleetsim::Message> messages = sent([&](Controller& controller) {
        // Fills the send queue exactly to its limit.
        for (uint32_t i = 0; i < kavrin::Gateway::queueLimit; ++i)
            controller.onPowerReport(reporter, i % 2 == 0, 10);
        EXPECT_EQ(0u, controller.ownMessagesDropped()) << "dropped while the queue had room";
        // Both of these reports find the queue full, which is why the dropped count is 2 and the
        // file holds only queueLimit messages.
        controller.onETAStateChanged(true, 1);
        controller.onPowerReport(reporter, true, 10);
        EXPECT_EQ(2u, controller.ownMessagesDropped());
    });
    EXPECT_EQ(kavrin::Gateway::queueLimit, messages.size());
}

} // namespace
} // namespace application
