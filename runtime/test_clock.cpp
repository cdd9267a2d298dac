// The offset that tests add to every clock of runtime/clock.h. Linked only
// into test programs and into builds with QRVD_TEST_HOOKS, beside a build of
// clock.cpp that reads it (runtime/CMakeLists.txt).

#include "runtime/clock.h"

#include "runtime/exceptions.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace io::testclock {

namespace {

// Moved by advance within this process.
uint64_t localOffsetMs = 0;
// Added to the wall clock alone; moved by stepWallClock.
int64_t wallStep = 0;
// The followed file: the count in its first 8 bytes, then the hold byte.
constexpr size_t holdByte = 8;
constexpr size_t offsetFileSize = holdByte + 1;
// A shared offset that another process moves; null unless a test asked for it.
const volatile uint8_t* sharedOffset = nullptr;
// Set by hold() within this process.
bool localHold = false;

// A clock that hold() or the followed file may hold: while held it stands at
// the system's reading when the hold was first seen, and after it goes on
// from there, so that the time held is never counted.
struct HoldableClock {
    bool held = false;
    int64_t heldSince = 0;
    int64_t heldFor = 0;

    int64_t follow(int64_t system)
    {
        const bool hold = localHold || (sharedOffset != nullptr && sharedOffset[holdByte] != 0);
        if (hold && !held)
            heldSince = system;
        else if (!hold && held)
            heldFor += system - heldSince;
        held = hold;
        return (held ? heldSince : system) - heldFor;
    }
};

HoldableClock wallClock;
HoldableClock monotonicClock;

} // namespace

uint64_t offsetMs()
{
    if (!sharedOffset)
        return localOffsetMs;
    // The other process rewrites the count while this one reads it; two
    // equal readings in a row cannot be a mixture of an old and a new count.
    auto read = [] {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = value << 8 | sharedOffset[i];
        return value;
    };
    uint64_t shared = read();
    for (uint64_t again = read(); again != shared; again = read())
        shared = again;
    return localOffsetMs + shared;
}

int64_t wallStepMs()
{
    return wallStep;
}

int64_t wallUs(int64_t systemUs)
{
    return wallClock.follow(systemUs);
}

uint64_t monotonicMs(uint64_t systemMs)
{
    return static_cast<uint64_t>(monotonicClock.follow(static_cast<int64_t>(systemMs)));
}

void advance(uint64_t ms)
{
    localOffsetMs += ms;
}

void stepWallClock(int64_t ms)
{
    wallStep += ms;
}

void hold(bool held)
{
    localHold = held;
}

void reset()
{
    localOffsetMs = 0;
    wallStep = 0;
    localHold = false;
}

void followOffsetFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        throwOSError(errno);
    // Reading a mapping past the end of a shorter file would raise SIGBUS.
    struct stat status {};
    if (fstat(fd, &status) == -1 || status.st_size < static_cast<off_t>(offsetFileSize)) {
        const int statError = status.st_size < static_cast<off_t>(offsetFileSize) ? EINVAL : errno;
        ::close(fd);
        throwOSError(statError);
    }
    void* mapping = mmap(nullptr, offsetFileSize, PROT_READ, MAP_SHARED, fd, 0);
    const int mapError = errno;
    ::close(fd);
    if (mapping == MAP_FAILED)
        throwOSError(mapError);
    sharedOffset = static_cast<const volatile uint8_t*>(mapping);
}

} // namespace io::testclock
