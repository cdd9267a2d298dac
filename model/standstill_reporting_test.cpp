/*
 * Drives a model through docking, power and movement changes to check when a standstill starts and
 * ends, and which ended standstills reach the handler's report callback.
 */
#include "model/standstill_reporting.h"

#include "model/model_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

using application::ThreeState;
using testing::_;
using testing_model::firstFixTime;
using testing_model::fixAt;
using testing_model::PointAt;

class StandstillReportingTest : public testing_model::ModelDriver {
protected:
    StandstillReportingTest()
    {
        // Any report that a later, more specific expectation does not allow fails the test.
        EXPECT_CALL(handler, onStandstillReport).Times(0);
        standstill.enabled = true;
    }

    void setMovement(ThreeState state)
    {
        // Set before the notification, because update reads the detector's state, not the notified
        // value.
        model.movementDetector.state = state;
        model.onMovementChanged(state);
    }

    application::detail::StandstillReporting& standstill = model.standstillReporting;
};

TEST_F(StandstillReportingTest, IsMeasuredFromTheStopToTheDriveOff)
{
    readyAndRunning();
    driveOff();
    const uint32_t stopped = stop();
    EXPECT_TRUE(standstill.active);
    EXPECT_THAT(standstill.start, PointAt(stopped));
    feed(300, 0);

    const uint32_t movedOff = time + 14; // the fast fix that makes the detector say moving
    // Reported with the stop's point and the seconds from the stop to the fix on which moving was
    // detected.
    EXPECT_CALL(handler, onStandstillReport(_, PointAt(stopped), static_cast<int32_t>(movedOff - stopped)));
    EXPECT_EQ(driveOff(), movedOff);
    EXPECT_FALSE(standstill.active);
}

struct EndCase {
    const char* name;
    bool enabled;
    bool startValid;
    bool endValid;
    int32_t seconds;
    // The end fix's offset from the start; 1000 is about 111.226 m, so limits of 112 and 111 fall
    // either side of it.
    int32_t microdegreesApart; // 1000: 111.226 m
    uint32_t maximumDistance;
    bool reported;
};

TEST_F(StandstillReportingTest, AnEndedStandstillIsReportedOnlyWhenLongAndCloseEnough)
{
    const EndCase cases[] = {
        {"exactly the minimum at the same place", true, true, true, 300, 0, 0, true},
        {"a second short", true, true, true, 299, 0, 0, false},
        {"within the distance", true, true, true, 300, 1000, 112, true},
        {"beyond the distance", true, true, true, 300, 1000, 111, false},
        {"the start fix invalid", true, false, true, 300, 0, 0, false},
        {"the end fix invalid", true, true, false, 300, 0, 0, false},
        {"reports disabled", false, true, true, 300, 0, 0, false},
        {"the clock stepped back", true, true, true, -5, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a cleared model, and its expectations are verified and cleared at
        // its end, so each Times count applies to that case alone.
        model.clear();
        standstill.enabled = c.enabled;
        standstill.maximumDistance = c.maximumDistance;
        readyAndRunning();
        setMovement(ThreeState::No);
        model.lastDockedPoweredFix = fixAt(firstFixTime, 0);
        model.lastDockedPoweredFix.valid = c.startValid;
        // The standstill starts from lastDockedPoweredFix as just set for this case.
        model.setDockingState(ThreeState::No); // out of the dock: a standstill begins
        ASSERT_TRUE(standstill.active);

        // With -5 the end fix lies before the start, and secondsBetween yields -5, below the
        // default 300-second minimum.
        model.lastDockedPoweredFix = fixAt(firstFixTime + c.seconds, 0, c.microdegreesApart);
        model.lastDockedPoweredFix.valid = c.endValid;
        EXPECT_CALL(handler, onStandstillReport(_, PointAt(firstFixTime), c.seconds)).Times(c.reported ? 1 : 0);
        model.setDockingState(ThreeState::Yes);
        EXPECT_FALSE(standstill.active);
        testing::Mock::VerifyAndClearExpectations(&handler);
    }
}

TEST_F(StandstillReportingTest, AnUnknownInputNeitherStartsNorEndsAStandstill)
{
    const struct {
        const char* name;
        ThreeState docking;
        ThreeState movement;
    } cases[] = {
        {"docked, movement unknown", ThreeState::Yes, ThreeState::Unknown},
        {"moving, docking unknown", ThreeState::Unknown, ThreeState::No},
    };
    for (const auto& c : cases) {
        for (const bool active : {false, true}) {
            SCOPED_TRACE(c.name);
            model.clear();
            readyAndRunning();
            model.setDockingState(c.docking);
            setMovement(c.movement);
            standstill.active = active;
            // Setting the model running runs update again. An Unknown input is neither the No or
            // Yes that starts a standstill nor the Yes or No that ends one, so active keeps its
            // forced value.
            model.setRunning(true);
            EXPECT_EQ(standstill.active, active);
        }
    }
}

} // namespace
