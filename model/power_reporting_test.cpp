/*
 * Checks PowerReporting's transition table case by case, including a stored value that is no
 * state. It then checks the durations it reports as the test clock advances, including that a
 * change made while disabled still restarts the measured state.
 */
#include "model/power_reporting.h"

#include "model/model_test_support.h"
#include "runtime/clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>

namespace {

using application::ThreeState;
using testing::_;

class PowerReportingTest : public testing_model::ModelDriver {
protected:
    PowerReportingTest()
    {
        // Any power report a test does not expect fails it; reporting is switched on here.
        EXPECT_CALL(handler, onPowerReport).Times(0);
        power.enabled = true;
    }

    application::detail::PowerReporting& power = model.powerReporting;
};

TEST_F(PowerReportingTest, TheReportedStateFollowsPowerWhileRunning)
{
    // A value outside the enum, as a stored file could hold.
    const ThreeState notAState = static_cast<ThreeState>(7);
    const struct {
        ThreeState reported;
        ThreeState power;
        bool running;
        ThreeState next;
    } cases[] = {
        {ThreeState::No, ThreeState::Yes, true, ThreeState::Yes},
        {ThreeState::No, ThreeState::Yes, false, ThreeState::No},
        {ThreeState::No, ThreeState::Unknown, true, ThreeState::No},
        {ThreeState::Yes, ThreeState::No, true, ThreeState::No},
        {ThreeState::Yes, ThreeState::Yes, false, ThreeState::No},
        {ThreeState::Yes, ThreeState::Unknown, true, ThreeState::Yes},
        {ThreeState::Unknown, ThreeState::Unknown, true, ThreeState::Unknown},
        {ThreeState::Unknown, ThreeState::Yes, true, ThreeState::Yes},
        {ThreeState::Unknown, ThreeState::Yes, false, ThreeState::No},
        {ThreeState::Unknown, ThreeState::No, true, ThreeState::No},
        {notAState, ThreeState::Unknown, true, notAState},
        {notAState, ThreeState::Yes, true, ThreeState::Yes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.reported) << " " << static_cast<int>(c.power) << " "
                                        << c.running);
        power.state = c.reported;
        // With no last change, every report in this table carries INT_MAX as its duration.
        power.lastChange = INT_MAX;
        model.powerState = c.power;
        model.running = c.running;
        const bool changes = c.next != c.reported;
        EXPECT_CALL(handler, onPowerReport(_, c.next == ThreeState::Yes, INT_MAX)).Times(changes ? 1 : 0);
        power.update();
        EXPECT_EQ(power.state, c.next);
        // lastChange is taken from the clock exactly when the state changes.
        EXPECT_EQ(power.lastChange != INT_MAX, changes);
        testing::Mock::VerifyAndClearExpectations(&handler);
    }
}

TEST_F(PowerReportingTest, EachReportTellsHowLongThePreviousStateLasted)
{
    // The reports must arrive in the order they are expected.
    testing::InSequence order;
    EXPECT_CALL(handler, onPowerReport(_, true, INT_MAX));
    model.setRunning(true);
    // Running with power still Unknown reports nothing; power Yes then reports on, with INT_MAX
    // because there was no earlier change.
    model.setPowerState(ThreeState::Yes);

    // Real time passes beside the test clock's steps and may cross a second
    // boundary: a duration is held to the clock read just before and after
    // the change that reports it.
    int32_t lasted = 0;
    // The duration must lie between the clock read before the change and the one after it, each
    // taken from since.
    const auto expectLastedSince = [&](int32_t since, const std::function<void()>& change) {
        const int64_t before = io::nowSeconds();
        change();
        const int64_t after = io::nowSeconds();
        EXPECT_THAT(lasted, testing::AllOf(testing::Ge(before - since), testing::Le(after - since)));
    };

    const int32_t switchedOn = power.lastChange;
    io::testclock::advance(42000);
    // After this clock step, the off report must tell at least 42 s.
    EXPECT_CALL(handler, onPowerReport(_, false, testing::Ge(42))).WillOnce(testing::SaveArg<2>(&lasted));
    expectLastedSince(switchedOn, [&] { model.setPowerState(ThreeState::No); });

    // Unreported changes still count as changes.
    io::testclock::advance(10000);
    // With reporting disabled, the change to on goes unreported but still sets lastChange.
    power.enabled = false;
    model.setPowerState(ThreeState::Yes);
    power.enabled = true;
    const int32_t unreported = power.lastChange;
    io::testclock::advance(5000);
    // Less than 15 s: the duration counts from the unreported change 5 s earlier, not from the off
    // 15 s earlier.
    EXPECT_CALL(handler, onPowerReport(_, false, testing::Lt(15))).WillOnce(testing::SaveArg<2>(&lasted));
    // Stopping the model turns the reported on into off even though power stays Yes.
    expectLastedSince(unreported, [&] { model.setRunning(false); });
}

} // namespace
