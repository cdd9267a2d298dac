#include "bench/write_counter.h"

#include <unistd.h>

namespace {

bench::WriteCount counted;

} // namespace

extern "C" ssize_t __real_write(int descriptor, const void* data, size_t size);

// Every call counts, also one that fails; only what was written adds bytes.
extern "C" ssize_t __wrap_write(int descriptor, const void* data, size_t size)
{
    const ssize_t written = __real_write(descriptor, data, size);
    ++counted.calls;
    if (written > 0)
        counted.bytes += static_cast<uint64_t>(written);
    return written;
}

namespace bench {

WriteCount writesSinceReset()
{
    return counted;
}

void resetWriteCount()
{
    counted = WriteCount();
}

} // namespace bench
