/*
 * Checks the timer against explicit readings and the live clock: remaining and expired around the
 * deadline, stopping, restarting, and io::testclock advancing the monotonic clock while a stepped
 * wall clock leaves deadlines alone.
 */
#include "runtime/timer.h"

#include "runtime/clock.h"

#include <gtest/gtest.h>

TEST(Timer, RemainingAndExpiredFollowTheDeadline)
{
    io::Timer timer;
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.remaining(0), io::Timer::noDeadline);
    // A timer never started is not expired even at a reading far in the future.
    EXPECT_FALSE(timer.expired(UINT64_MAX / 2));

    const uint64_t before = io::monotonicMs();
    timer.start(1000);
    const uint64_t after = io::monotonicMs();
    // The deadline lies between before + 1000 and after + 1000.
    EXPECT_TRUE(timer.isActive());
    EXPECT_GE(timer.remaining(before), 1000u);
    EXPECT_LE(timer.remaining(after), 1000u);
    // The deadline is at least before + 1000, so before + 999 is always short of it, and after +
    // 1000 is always at or past it.
    EXPECT_FALSE(timer.expired(before + 999));
    EXPECT_TRUE(timer.expired(after + 1000));
    EXPECT_EQ(timer.remaining(after + 5000), 0u);

    timer.stop();
    EXPECT_FALSE(timer.expired(after + 5000));
    EXPECT_EQ(timer.remaining(after + 5000), io::Timer::noDeadline);
}

TEST(Timer, StartingAgainMovesTheDeadline)
{
    io::Timer timer;
    timer.start(0);
    EXPECT_TRUE(timer.expired());
    EXPECT_EQ(timer.remaining(), 0u);
    timer.start(60000);
    EXPECT_FALSE(timer.expired());
    EXPECT_GT(timer.remaining(), 59000u);
}

TEST(Timer, TheTestClockMovesDeadlinesCloser)
{
    io::Timer timer;
    timer.start(120000);
    // 119000 of the 120000 ms pass on the monotonic clock, leaving at most 1000 ms.
    io::testclock::advance(119000);
    EXPECT_FALSE(timer.expired());
    EXPECT_LE(timer.remaining(), 1000u);
    io::testclock::advance(1000);
    EXPECT_TRUE(timer.expired());
    // Reset removes the advanced time, so the deadline lies about 120 s ahead again.
    io::testclock::reset();
    EXPECT_FALSE(timer.expired());
}

// Deadlines are on the monotonic clock, so a wall clock stepped back or
// forward can neither stall timers nor fire them early.
TEST(Timer, SteppingTheWallClockMovesNoDeadline)
{
    io::Timer timer;
    timer.start(5000);
    for (const int64_t step : {int64_t{3600000}, int64_t{-7200000}}) {
        io::testclock::stepWallClock(step);
        EXPECT_FALSE(timer.expired()) << step;
        EXPECT_GT(timer.remaining(), 4000u) << step;
        EXPECT_LE(timer.remaining(), 5000u) << step;
    }
    io::testclock::reset();
}
