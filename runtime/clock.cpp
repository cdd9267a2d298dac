/*
 * Implements the daemon's clocks: the wall clock through gettimeofday and the monotonic clock
 * through clock_gettime. Built with QRVD_TEST_CLOCK, every reading passes through the testclock
 * hooks and gains their offsets. Otherwise the hooks below return the system readings and zero
 * offsets, so they add nothing.
 */
#include "runtime/clock.h"

#include "runtime/exceptions.h"

#include <cerrno>
#include <sys/time.h>

namespace io {

namespace {

#ifdef QRVD_TEST_CLOCK
// The build of this file for tests (qrvd_test_clock) adds their offsets.
uint64_t testOffsetMs()
{
    return testclock::offsetMs();
}
int64_t testWallStepMs()
{
    return testclock::wallStepMs();
}
int64_t testWallUs(int64_t systemUs)
{
    return testclock::wallUs(systemUs);
}
uint64_t testMonotonicMs(uint64_t systemMs)
{
    return testclock::monotonicMs(systemMs);
}
#else
constexpr uint64_t testOffsetMs()
{
    return 0;
}
constexpr int64_t testWallStepMs()
{
    return 0;
}
constexpr int64_t testWallUs(int64_t systemUs)
{
    return systemUs;
}
constexpr uint64_t testMonotonicMs(uint64_t systemMs)
{
    return systemMs;
}
#endif

} // namespace

int clockGetTime(int clockId, timespec& out)
{
    if (clockId != 0) {
        errno = EINVAL;
        return -1;
    }
    timeval now{};
    const int result = gettimeofday(&now, nullptr);
    if (result != 0)
        return result;
    // The advance offset and the wall steps both apply to the wall clock, in milliseconds; they
    // are converted to microseconds below.
    const int64_t offset = static_cast<int64_t>(testOffsetMs()) + testWallStepMs();
    const int64_t total =
        testWallUs(static_cast<int64_t>(now.tv_sec) * 1000000 + static_cast<int64_t>(now.tv_usec)) + offset * 1000;
    int64_t seconds = total / 1000000;
    int64_t microseconds = total % 1000000;
    // A negative total rounds toward zero in C++ division: −1500000 µs gives −1 s and −500000 µs,
    // corrected to −2 s and 500000 µs.
    if (microseconds < 0) {
        microseconds += 1000000;
        --seconds;
    }
    out.tv_sec = static_cast<time_t>(seconds);
    out.tv_nsec = static_cast<long>(microseconds * 1000);
    return 0;
}

uint64_t nowMs()
{
    timespec now{};
    clockGetTime(0, now);
    const int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return static_cast<uint64_t>(ms);
}

uint32_t nowSeconds()
{
    timespec now{};
    clockGetTime(0, now);
    // Truncated to 32 bits.
    return static_cast<uint32_t>(now.tv_sec);
}

uint64_t monotonicMs()
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        throwOSError(errno);
    // The monotonic clock adds the advance offset but not the wall steps.
    return testMonotonicMs(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000)) +
           testOffsetMs();
}

} // namespace io
