/*
 * Tests the wall and monotonic clocks against the system's readings and against the testclock
 * hooks: advance, stepWallClock, hold and a followed offset file. Because real time passes while a
 * test runs, checks against moving clocks use ranges, while checks under a hold compare exactly.
 * The fixture resets the hooks after each test, so offsets and holds do not carry into the next
 * one.
 */
#include "runtime/clock.h"

#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <sys/time.h>

namespace {

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { io::testclock::reset(); }
};

int64_t wallMsOf(const timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// Waits until the system's monotonic clock has moved by ms.
void letSystemTimePass(int64_t ms)
{
    // Reads the system's monotonic clock directly, since io::monotonicMs may be held or shifted by
    // the test clock.
    auto systemMs = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    // Busy-waits until the time has passed.
    for (const int64_t start = systemMs(); systemMs() - start < ms;)
        ;
}

} // namespace

TEST_F(ClockTest, ClockIdZeroIsTheWallClockInMicroseconds)
{
    timeval before{};
    gettimeofday(&before, nullptr);
    timespec now{};
    ASSERT_EQ(io::clockGetTime(0, now), 0);
    timeval after{};
    gettimeofday(&after, nullptr);

    EXPECT_GE(now.tv_sec, before.tv_sec);
    EXPECT_LE(now.tv_sec, after.tv_sec);
    // Microsecond resolution: the nanoseconds are whole thousands.
    EXPECT_EQ(now.tv_nsec % 1000, 0);
    EXPECT_LT(now.tv_nsec, 1000000000);
}

TEST_F(ClockTest, OtherClockIdsFailWithEinvalAndLeaveTheOutput)
{
    for (int id : {1, 4, -1}) {
        // The preset values show that a failing call leaves the output as it was.
        timespec untouched{12, 34};
        errno = 0;
        EXPECT_EQ(io::clockGetTime(id, untouched), -1) << id;
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(untouched.tv_sec, 12);
        EXPECT_EQ(untouched.tv_nsec, 34);
    }
}

TEST_F(ClockTest, MillisecondsAndSecondsAgreeWithTheWallClock)
{
    timespec before{};
    io::clockGetTime(0, before);
    const uint64_t ms = io::nowMs();
    const uint32_t seconds = io::nowSeconds();
    timespec after{};
    io::clockGetTime(0, after);

    // nowMs and nowSeconds are read between two clockGetTime calls, so each must lie between those
    // readings.
    EXPECT_GE(static_cast<int64_t>(ms), wallMsOf(before));
    EXPECT_LE(static_cast<int64_t>(ms), wallMsOf(after));
    EXPECT_GE(seconds, static_cast<uint32_t>(before.tv_sec));
    EXPECT_LE(seconds, static_cast<uint32_t>(after.tv_sec));
    // Milliseconds since 1970 no longer fit into 32 bits.
    EXPECT_GT(ms, UINT32_MAX);
}

TEST_F(ClockTest, TheTestClockMovesEveryClockForwardTogether)
{
    // 18 minutes and 999 ms, 1080999 ms in all; the odd milliseconds carry into the nanosecond
    // field, which must stay below one second.
    const uint64_t advance = 18 * 60 * 1000 + 999;
    const uint64_t monotonic = io::monotonicMs();
    const uint64_t wall = io::nowMs();
    const uint32_t seconds = io::nowSeconds();

    io::testclock::advance(advance);

    // Allow for the real time that passes while the test runs.
    EXPECT_GE(io::monotonicMs() - monotonic, advance);
    EXPECT_LT(io::monotonicMs() - monotonic, advance + 1000);
    EXPECT_GE(io::nowMs() - wall, advance);
    EXPECT_LT(io::nowMs() - wall, advance + 1000);
    EXPECT_GE(io::nowSeconds() - seconds, advance / 1000);
    // Whole seconds can move by 1080, plus one for the 999 ms and one for the time passing.
    EXPECT_LE(io::nowSeconds() - seconds, advance / 1000 + 2);
    timespec shifted{};
    ASSERT_EQ(io::clockGetTime(0, shifted), 0);
    EXPECT_LT(shifted.tv_nsec, 1000000000);
    EXPECT_EQ(shifted.tv_nsec % 1000, 0);

    io::testclock::reset();
    // After reset, both clocks are back within a second of their first readings.
    EXPECT_LT(io::monotonicMs() - monotonic, 1000u);
    EXPECT_LT(io::nowMs() - wall, 1000u);
}

TEST_F(ClockTest, SteppingTheWallClockLeavesTheMonotonicClock)
{
    // One step forward and one back, each with odd milliseconds; tv_nsec must stay within one
    // second either way.
    for (const int64_t step : {int64_t{3600500}, int64_t{-7200700}}) {
        SCOPED_TRACE(step);
        const uint64_t monotonic = io::monotonicMs();
        const int64_t wall = static_cast<int64_t>(io::nowMs());
        io::testclock::stepWallClock(step);
        const int64_t stepped = static_cast<int64_t>(io::nowMs()) - wall;
        EXPECT_GE(stepped, step);
        EXPECT_LT(stepped, step + 1000);
        // The monotonic clock ignores the step.
        EXPECT_LT(io::monotonicMs() - monotonic, 1000u);
        timespec shifted{};
        ASSERT_EQ(io::clockGetTime(0, shifted), 0);
        EXPECT_GE(shifted.tv_nsec, 0);
        EXPECT_LT(shifted.tv_nsec, 1000000000);
        io::testclock::reset();
    }
}

TEST_F(ClockTest, TheMonotonicClockNeverGoesBack)
{
    uint64_t previous = io::monotonicMs();
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = io::monotonicMs();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST_F(ClockTest, HeldClocksMoveOnlyWithTheTestClockAndGoOnFromThereWhenLetGo)
{
    io::testclock::hold(true);
    const uint64_t monotonic = io::monotonicMs();
    const uint64_t wall = io::nowMs();
    letSystemTimePass(20);
    // While held, the clocks stand at their first reading even though 20 ms of system time passed.
    EXPECT_EQ(io::monotonicMs(), monotonic);
    EXPECT_EQ(io::nowMs(), wall);
    io::testclock::advance(5000);
    EXPECT_EQ(io::monotonicMs(), monotonic + 5000);
    EXPECT_EQ(io::nowMs(), wall + 5000);

    io::testclock::reset();
    // After reset the clocks go on from where they stood, so the 20 ms held are not added.
    EXPECT_EQ(io::monotonicMs(), monotonic) << "the time held is not counted";
    EXPECT_EQ(io::nowMs(), wall);
    letSystemTimePass(20);
    EXPECT_GT(io::monotonicMs(), monotonic);
    EXPECT_GT(io::nowMs(), wall);
}

TEST_F(ClockTest, AnotherProcessMovesTheClocksThroughTheOffsetFile)
{
    char path[] = "/tmp/qrvd-clock-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_NE(fd, -1);
    // Writes the 8-byte little-endian count and the hold byte at offset 0, the 9-byte layout that
    // followOffsetFile reads afresh on each clock reading.
    auto writeOffset = [fd](uint64_t ms, bool held = false) {
        uint8_t bytes[9];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>(ms >> (8 * i));
        bytes[8] = held ? 1 : 0;
        ASSERT_EQ(pwrite(fd, bytes, 9, 0), 9);
    };
    writeOffset(0);
    io::testclock::followOffsetFile(path);

    const uint64_t monotonic = io::monotonicMs();
    const uint64_t wall = io::nowMs();
    writeOffset(120000);
    // The 120000 ms written to the file show at the next reading without any further call.
    EXPECT_GE(io::monotonicMs() - monotonic, 120000u);
    EXPECT_LT(io::monotonicMs() - monotonic, 121000u);
    EXPECT_GE(io::nowMs() - wall, 120000u);

    // Held, the clocks stand still while the system's move on, and move
    // only with the count.
    writeOffset(120000, true);
    const uint64_t heldMonotonic = io::monotonicMs();
    const uint64_t heldWall = io::nowMs();
    letSystemTimePass(20);
    EXPECT_EQ(io::monotonicMs(), heldMonotonic);
    EXPECT_EQ(io::nowMs(), heldWall);
    writeOffset(125000, true);
    EXPECT_EQ(io::monotonicMs(), heldMonotonic + 5000);
    EXPECT_EQ(io::nowMs(), heldWall + 5000);

    // Let go, they go on from where they stood: the time held is not counted.
    writeOffset(125000);
    EXPECT_EQ(io::monotonicMs(), heldMonotonic + 5000);
    EXPECT_EQ(io::nowMs(), heldWall + 5000);
    letSystemTimePass(20);
    EXPECT_GT(io::monotonicMs(), heldMonotonic + 5000);
    EXPECT_GT(io::nowMs(), heldWall + 5000);

    // The followed file stays after reset, so the count and the hold are cleared before the file
    // is closed and removed.
    writeOffset(0);
    close(fd);
    unlink(path);
}

TEST_F(ClockTest, AnOffsetFileTooShortToHoldTheCountIsRefused)
{
    char path[] = "/tmp/qrvd-clock-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_NE(fd, -1);
    // 4 bytes is too short for the 9-byte layout, so following is refused with AOSException, as it
    // is for a path that does not exist.
    ASSERT_EQ(write(fd, "1234", 4), 4);
    close(fd);
    EXPECT_THROW(io::testclock::followOffsetFile(path), AOSException);
    EXPECT_THROW(io::testclock::followOffsetFile("/nonexistent/clock"), AOSException);
    unlink(path);
}
