/*
 * Tests the movement decision two ways. First, nextMovementState is called on hand-built full
 * windows right at each count and distance threshold. Second, a MovementDetector is driven through
 * DetectorTest, whose recorder keeps every state change reported, to test the full-window rule,
 * the anchor, interruptions and reset.
 */
#include "model/movement_detector.h"

#include "model/detector_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using application::GPSFix;
using application::ThreeState;
using application::detail::nextMovementState;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_detector::fix;
using testing_detector::north;

using Detector = application::detail::MovementDetector<testing_detector::ChangeRecorder>;

// Groups of equal fixes, oldest first; the newest fix is the last one.
struct Group {
    uint32_t count;
    uint16_t speed;
    int32_t microdegreesNorth; // 179: 19.91 m, 180: 20.02 m, 539: 59.95 m, 540: 60.06 m
};

struct DecisionCase {
    const char* name;
    ThreeState state;
    std::vector<Group> window;
    ThreeState expected;
};

TEST(MovementDecision, ThresholdsAtTheirBoundaries)
{
    // In the close cases, 13 fixes at 179 microdegrees lie 19.91 m from the newest fix, inside 400
    // square metres, and the newest fix counts itself, making 14; with only 12 at 179, there are
    // 13. In the last case, 13 fast fixes fall short, but together with the one slow fix they make
    // 14 fixes 60 m from the anchor, and either count is enough to leave standing.
    const DecisionCase cases[] = {
        {"unknown, 8 fixes above 6", ThreeState::Unknown, {{8, 7, 0}, {8, 0, 0}}, ThreeState::No},
        {"unknown, 7 fixes above 6", ThreeState::Unknown, {{7, 7, 0}, {9, 0, 0}}, ThreeState::Yes},
        {"unknown, all at 6", ThreeState::Unknown, {{16, 6, 0}}, ThreeState::Yes},

        {"moving, 14 slow and close", ThreeState::No, {{2, 10, 0}, {14, 2, 0}}, ThreeState::Yes},
        {"moving, 13 at 2 and 3 at 3", ThreeState::No, {{3, 3, 0}, {13, 2, 0}}, ThreeState::No},
        {"moving, 14 within 400 square metres", ThreeState::No, {{2, 0, 180}, {13, 0, 179}, {1, 0, 0}},
         ThreeState::Yes},
        {"moving, 13 within 400 square metres", ThreeState::No, {{3, 0, 180}, {12, 0, 179}, {1, 0, 0}},
         ThreeState::No},

        {"standing, 14 above 9", ThreeState::Yes, {{2, 0, 0}, {14, 10, 0}}, ThreeState::No},
        {"standing, 13 above 9 and 3 at 9", ThreeState::Yes, {{3, 9, 0}, {13, 10, 0}}, ThreeState::Yes},
        {"standing, 14 at least 60 m away", ThreeState::Yes, {{2, 0, 0}, {14, 0, 540}}, ThreeState::No},
        {"standing, 14 just short of 60 m", ThreeState::Yes, {{2, 0, 0}, {14, 0, 539}}, ThreeState::Yes},
        {"standing, 13 fast ones away", ThreeState::Yes, {{3, 0, 0}, {13, 10, 540}}, ThreeState::Yes},
        {"standing, 13 fast and 1 slow away", ThreeState::Yes, {{2, 0, 0}, {1, 0, 540}, {13, 10, 540}},
         ThreeState::No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ring_buffer<GPSFix> window;
        uint32_t time = 0;
        for (const Group& g : c.window)
            for (uint32_t i = 0; i < g.count; ++i)
                window.pushBack(fix(++time, g.speed, g.microdegreesNorth));
        // Times run 1, 2, 3 and so on, so the fixes are consecutive, and the groups must add up to
        // exactly the 16 fixes the decision reads.
        ASSERT_EQ(window.size(), Detector::windowLength);
        // The anchor of a standing vehicle is at the base position.
        EXPECT_EQ(nextMovementState(window, c.state, north(0)), c.expected);
    }
}

using MovementDetectorTest = testing_detector::DetectorTest<Detector>;

TEST_F(MovementDetectorTest, DecidesOnlyWithAFullWindowAndAnchorsWhereItStands)
{
    // Fifteen fixes leave the window one short, so the state stays Unknown and, being unchanged,
    // is not reported.
    feed(15, 0);
    EXPECT_EQ(detector.state, ThreeState::Unknown);
    EXPECT_THAT(model.changes, IsEmpty());

    feed(1, 0);
    // From Unknown, fewer than 8 fixes above speed 6 means standing, and the anchor is taken from
    // the fix that made the change.
    EXPECT_EQ(detector.state, ThreeState::Yes);
    EXPECT_EQ(detector.anchor, north(static_cast<int32_t>(time)));
    EXPECT_THAT(model.changes, ElementsAre(ThreeState::Yes));

    feed(1, 0); // standing still: no change, no call, the anchor stays
    // The anchor is set only on a change to standing, so it still holds the previous fix's
    // position.
    EXPECT_EQ(detector.anchor, north(static_cast<int32_t>(time - 1)));
    EXPECT_THAT(model.changes, ElementsAre(ThreeState::Yes));
}

TEST_F(MovementDetectorTest, AnInterruptionMakesTheStateUnknown)
{
    feed(16, 20);
    ASSERT_EQ(detector.state, ThreeState::No);

    // The three skipped seconds put the next fix 4 s after the last one, which empties the window;
    // a single fix is no full window, so the state falls to Unknown and that change is reported.
    time += 3;
    feed(1, 20); // a gap of 4 s
    EXPECT_EQ(detector.state, ThreeState::Unknown);
    EXPECT_TRUE(detector.window.empty());
    EXPECT_THAT(model.changes, ElementsAre(ThreeState::No, ThreeState::Unknown));

    GPSFix invalid;
    detector.onGPSFix(invalid); // already Unknown: no call
    feed(15, 20);
    // Fifteen fixes leave the window one short again, so no decision is made until the sixteenth.
    EXPECT_EQ(detector.window.size(), 15u);
    EXPECT_THAT(model.changes, ElementsAre(ThreeState::No, ThreeState::Unknown));
    feed(1, 20);
    EXPECT_THAT(model.changes, ElementsAre(ThreeState::No, ThreeState::Unknown, ThreeState::No));
}

TEST_F(MovementDetectorTest, ResetForgetsEverythingWithoutACall)
{
    feed(16, 0);
    detector.reset();
    EXPECT_EQ(detector.state, ThreeState::Unknown);
    EXPECT_TRUE(detector.window.empty());
    EXPECT_TRUE(detector.anchor.isNull());
    // reset() changes the state without telling the owner, so the recorded changes still end with
    // the earlier Yes.
    EXPECT_THAT(model.changes, ElementsAre(ThreeState::Yes));
}

} // namespace
