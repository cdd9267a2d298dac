#include "runtime/clock.h"

#include "runtime/exceptions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace io {

namespace {

// Added to every clock reading; non-zero only in tests.
uint64_t localOffsetMs = 0;
// Added to the wall clock alone; non-zero only in tests.
int64_t wallStepMs = 0;
// A shared offset that another process moves; null unless a test asked for it.
const volatile uint8_t* sharedOffset = nullptr;

uint64_t testOffsetMs()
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
    const int64_t offset = static_cast<int64_t>(testOffsetMs()) + wallStepMs;
    int64_t seconds = static_cast<int64_t>(now.tv_sec) + offset / 1000;
    int64_t microseconds = static_cast<int64_t>(now.tv_usec) + offset % 1000 * 1000;
    if (microseconds >= 1000000) {
        microseconds -= 1000000;
        ++seconds;
    } else if (microseconds < 0) {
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
    return static_cast<uint32_t>(now.tv_sec);
}

uint64_t monotonicMs()
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        throwOSError(errno);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000) +
           testOffsetMs();
}

namespace testclock {

void advance(uint64_t ms)
{
    localOffsetMs += ms;
}

void stepWallClock(int64_t ms)
{
    wallStepMs += ms;
}

void reset()
{
    localOffsetMs = 0;
    wallStepMs = 0;
}

void followOffsetFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        throwOSError(errno);
    // Reading a mapping past the end of a shorter file would raise SIGBUS.
    struct stat status {};
    if (fstat(fd, &status) == -1 || status.st_size < 8) {
        const int statError = status.st_size < 8 ? EINVAL : errno;
        ::close(fd);
        throwOSError(statError);
    }
    void* mapping = mmap(nullptr, 8, PROT_READ, MAP_SHARED, fd, 0);
    const int mapError = errno;
    ::close(fd);
    if (mapping == MAP_FAILED)
        throwOSError(mapError);
    sharedOffset = static_cast<const volatile uint8_t*>(mapping);
}

} // namespace testclock

} // namespace io
