#pragma once
// Clocks of the daemon. The wall clock gives timestamps (stored times, times
// sent to peers); the monotonic clock drives timers, so that stepping the
// device's clock neither stalls a timer for the size of the step nor fires
// every timer at once.

#include <cstdint>
#include <ctime>

// Times reach past 2038 (stored times, timers, the fleet server's 32-bit
// seconds since 2000): a 32-bit target needs -D_TIME_BITS=64
// -D_FILE_OFFSET_BITS=64, which CMakeLists.txt gives every file of a 32-bit
// build. Only files that include this header fail to build without them.
static_assert(sizeof(time_t) == 8, "qrvd needs a 64-bit time_t: build 32-bit targets with -D_TIME_BITS=64 "
                                   "-D_FILE_OFFSET_BITS=64");

namespace io {

// Only clock id 0, the wall clock, is supported: fills seconds and
// nanoseconds (microsecond resolution) and returns 0, or returns the failure
// of gettimeofday leaving the output untouched. Any other id sets errno to
// EINVAL and returns -1.
int clockGetTime(int clockId, timespec& out);

// Wall-clock milliseconds since 1970 (a signed value carried unsigned).
uint64_t nowMs();

// Whole wall-clock seconds since 1970-01-01 00:00:00 UTC.
uint32_t nowSeconds();

// Milliseconds of a clock that only moves forward; the time base of io::Timer
// and of the event loop's wait.
uint64_t monotonicMs();

// For tests only: defined in test_clock.cpp, which only test programs and
// builds with QRVD_TEST_HOOKS link (qrvd_test_clock), together with a build
// of clock.cpp whose clocks add these offsets; the daemon's own clocks read
// the system alone. advance moves every clock above forward by ms as far as this
// process sees it, so that a test can expire long timers (retries, time-outs,
// watchdogs) at once instead of waiting.
namespace testclock {
void advance(uint64_t ms);
// Steps the wall clock alone by ms, forward or (negative) back, as a device
// whose clock is set does; the monotonic clock stays.
void stepWallClock(int64_t ms);
// While held, every clock of this process stands where it was first read
// after the hold began and moves only with advance, as a hold of the followed
// file does: a test that counts a timer's milliseconds is not cut short by a
// machine that stalls.
void hold(bool held);
// Drops the offsets added by advance and stepWallClock and lets go of a hold
// of hold(); an offset file that is followed stays.
void reset();
// For whole-process tests: adds the little-endian 64-bit millisecond count
// held at the start of the file at path to every clock reading, read afresh
// each time, so that a test can move a running daemon's clocks by rewriting
// that file. While the byte after the count is not 0, every clock is held:
// it stands at its reading when the hold was first seen and moves only with
// the count, so that a slow machine does not make a peer look slow; after the
// hold each clock goes on from where it stood. Throws the OS exception when
// the file (at least 9 bytes) cannot be opened or mapped.
void followOffsetFile(const char* path);
// The system's readings of the wall clock (microseconds) and the monotonic
// clock (milliseconds) as this process sees them, held as the followed file
// says; the offsets are not added.
int64_t wallUs(int64_t systemUs);
uint64_t monotonicMs(uint64_t systemMs);
// What every clock adds: the offset of advance plus that of the file
// followed; and what the wall clock adds besides, the steps of stepWallClock.
uint64_t offsetMs();
int64_t wallStepMs();
} // namespace testclock

} // namespace io
