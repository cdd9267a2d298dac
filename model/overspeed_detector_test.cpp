/*
 * Tests the speeding thresholds directly at their boundaries, then the detector through the shared
 * DetectorTest fixture. It checks that there is no decision before a full window, that a gap falls
 * back to Unknown, that a new limit restarts the decision, and that reset restores the defaults.
 */
#include "model/overspeed_detector.h"

#include "model/detector_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

using application::GPSFix;
using application::ThreeState;
using application::detail::nextSpeedingState;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_detector::fix;

using Detector = application::detail::OverspeedDetector<testing_detector::ChangeRecorder>;

// Each threshold is paired with the count one step short of it; for example, from No, seven above
// gives Yes but six stays No.
TEST(SpeedingDecision, ThresholdsAtTheirBoundaries)
{
    // With the limit 100: `above` fixes at 101, the rest at exactly 100, which
    // does not count as above it.
    const struct {
        ThreeState state;
        uint32_t above;
        ThreeState expected;
    } cases[] = {
        {ThreeState::Unknown, 5, ThreeState::Yes}, {ThreeState::Unknown, 4, ThreeState::No},
        {ThreeState::No, 7, ThreeState::Yes},      {ThreeState::No, 6, ThreeState::No},
        {ThreeState::Yes, 1, ThreeState::No},      {ThreeState::Yes, 2, ThreeState::Yes},
    };
    for (const auto& c : cases) {
        // The state is printed as its number.
        SCOPED_TRACE(testing::Message() << "from " << static_cast<int>(c.state) << " with " << c.above);
        ring_buffer<GPSFix> window;
        // Exactly windowLength fixes, so the thresholds see a full window.
        for (uint32_t i = 0; i < Detector::windowLength; ++i)
            window.pushBack(fix(i, i < c.above ? 101 : 100));
        EXPECT_EQ(nextSpeedingState(window, c.state, 100), c.expected);
    }
}

using OverspeedDetectorTest = testing_detector::DetectorTest<Detector>;

TEST_F(OverspeedDetectorTest, DecidesOnlyWithAFullWindow)
{
    // Seven fixes leave the window one short, so the state stays Unknown and the owner is not told
    // anything.
    feed(7, 150);
    EXPECT_EQ(detector.state, ThreeState::Unknown);
    EXPECT_THAT(model.changes, IsEmpty());
    // The eighth fix fills the window with eight above, which from Unknown gives Yes.
    feed(1, 150);
    EXPECT_EQ(detector.state, ThreeState::Yes);

    time += 4; // a gap of 5 s
    feed(1, 150);
    // After the gap the window holds fewer than eight fixes, so onGPSFix yields Unknown.
    EXPECT_EQ(detector.state, ThreeState::Unknown);
    EXPECT_THAT(model.changes, ElementsAre(ThreeState::Yes, ThreeState::Unknown));
}

TEST_F(OverspeedDetectorTest, ANewLimitAlwaysNotifiesAndTheNextFullWindowDecidesAfresh)
{
    detector.setSpeedLimit(120); // Unknown already: notified all the same
    EXPECT_EQ(detector.speedLimit, 120u);
    EXPECT_THAT(model.changes, ElementsAre(ThreeState::Unknown));

    // Eight fixes exactly at 120 count none above, so from Unknown the state becomes No.
    feed(8, 120);
    EXPECT_EQ(detector.state, ThreeState::No);
    feed(5, 121); // 5 of 8 above: not enough to leave No
    EXPECT_EQ(detector.state, ThreeState::No);

    // Setting the same limit again still clears the state, but the window is kept.
    detector.setSpeedLimit(120);
    EXPECT_EQ(detector.state, ThreeState::Unknown);
    EXPECT_EQ(detector.window.size(), 8u);
    // The window now holds two at 120, five at 121 and one at 0, and five above is enough from
    // Unknown.
    feed(1, 0); // still 5 of 8 above, now decided as from Unknown
    EXPECT_EQ(detector.state, ThreeState::Yes);
    EXPECT_THAT(model.changes,
                ElementsAre(ThreeState::Unknown, ThreeState::No, ThreeState::Unknown, ThreeState::Yes));
}

// reset sets the state directly rather than through changeTo, so the owner hears nothing of it.
TEST_F(OverspeedDetectorTest, ResetRestoresTheDefaultLimit)
{
    detector.setSpeedLimit(30);
    feed(8, 50);
    detector.reset();
    EXPECT_EQ(detector.speedLimit, 100u);
    EXPECT_EQ(detector.state, ThreeState::Unknown);
    EXPECT_TRUE(detector.window.empty());
}

} // namespace
