/*
 * Drives the whole model through ModelDriver to check overspeed episodes. It covers the minimum
 * duration boundary, the highest valid speed and the first limit in the report, which changes end
 * an episode, and that no episode starts while the model does not run.
 */
#include "model/overspeed_reporting.h"

#include "model/model_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

using application::ThreeState;
using testing::_;
using testing_model::firstFixTime;
using testing_model::fixAt;
using testing_model::PointAt;

class OverspeedReportingTest : public testing_model::ModelDriver {
protected:
    OverspeedReportingTest()
    {
        // Any report a test does not expect fails it; reporting is disabled by default, so it is
        // switched on here.
        EXPECT_CALL(handler, onOverspeedReport).Times(0);
        overspeed.enabled = true;
    }

    uint32_t feedUntilSpeeding(ThreeState state, uint16_t speed)
    {
        return feedUntil(model.overspeedDetector.state, state, speed);
    }

    application::detail::OverspeedReporting& overspeed = model.overspeedReporting;
};

TEST_F(OverspeedReportingTest, AnEpisodeLongEnoughIsReportedWithItsHighestValidSpeedAndFirstLimit)
{
    for (const uint32_t seconds : {59u, 60u}) {
        SCOPED_TRACE(seconds);
        // Each round starts from a cleared model with reporting enabled again.
        model.clear();
        overspeed.enabled = true;
        readyAndRunning();
        const uint32_t started = feedUntilSpeeding(ThreeState::Yes, 120);
        EXPECT_TRUE(overspeed.active);
        // The maximum starts at the speed of the fix that made the detector say Yes.
        EXPECT_EQ(overspeed.maxSpeed, 120);

        feed(5, 150);
        auto invalid = fixAt(++time, 200);
        invalid.valid = false;
        model.onGPSFix(invalid); // the detector no longer knows: the episode goes on
        // The report must still carry 100, the limit in force when the episode began; the Unknown
        // this change notifies does not end the episode.
        model.overspeedDetector.setSpeedLimit(90);
        EXPECT_TRUE(overspeed.active);
        // Stops seven seconds short: leaving Yes needs at most one of eight fixes above 90, so the
        // seventh fix at 80 ends the episode at started plus seconds, as checked below.
        while (time < started + seconds - 7)
            model.onGPSFix(fixAt(++time, 120));

        // 150 is the highest valid speed; the invalid fix at 200 does not count.
        EXPECT_CALL(handler, onOverspeedReport(_, PointAt(started), PointAt(started + seconds), 150, 100))
            .Times(seconds >= 60 ? 1 : 0);
        EXPECT_EQ(feedUntilSpeeding(ThreeState::No, 80), started + seconds);
        EXPECT_FALSE(overspeed.active);
        // Clears this round's expectations so the next round starts without them.
        testing::Mock::VerifyAndClearExpectations(&handler);
    }
}

TEST_F(OverspeedReportingTest, OnlyAKnownEndOfTheConditionsEndsAnEpisode)
{
    const struct {
        const char* name;
        std::function<void(application::Model&)> change;
        bool ends;
    } cases[] = {
        {"undocked", [](application::Model& m) { m.setDockingState(ThreeState::No); }, true},
        {"power off", [](application::Model& m) { m.setPowerState(ThreeState::No); }, true},
        {"not running", [](application::Model& m) { m.setRunning(false); }, true},
        {"not speeding",
         [](application::Model& m) {
             // The detector's state is set before the notification because update reads that
             // state, not the argument.
             m.overspeedDetector.state = ThreeState::No;
             m.onSpeedingChanged(ThreeState::No);
         },
         true},
        {"docking unknown", [](application::Model& m) { m.setDockingState(ThreeState::Unknown); }, false},
        {"power unknown", [](application::Model& m) { m.setPowerState(ThreeState::Unknown); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.clear();
        overspeed.enabled = true;
        readyAndRunning();
        // The episode starts from this fix, so its maximum is 130, and the end fix at 110 does not
        // raise it.
        model.lastDockedPoweredFix = fixAt(firstFixTime, 130);
        model.overspeedDetector.state = ThreeState::Yes;
        model.onSpeedingChanged(ThreeState::Yes);
        ASSERT_TRUE(overspeed.active);

        model.lastDockedPoweredFix = fixAt(firstFixTime + 60, 110);
        EXPECT_CALL(handler, onOverspeedReport(_, PointAt(firstFixTime), PointAt(firstFixTime + 60), 130, 100))
            .Times(c.ends ? 1 : 0);
        // Only a change to No or to not running ends the episode and reports it; Unknown keeps the
        // episode under way without a report.
        c.change(model);
        EXPECT_EQ(overspeed.active, !c.ends);
        testing::Mock::VerifyAndClearExpectations(&handler);
    }
}

TEST_F(OverspeedReportingTest, NoEpisodeBeginsWhileTheModelIsNotRunning)
{
    model.setDockingState(ThreeState::Yes);
    model.setPowerState(ThreeState::Yes);
    // Docked, powered and speeding are all Yes, but without running no episode begins.
    feedUntilSpeeding(ThreeState::Yes, 120);
    EXPECT_FALSE(overspeed.active);
}

} // namespace
