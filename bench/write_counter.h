#pragma once
// Counts the write system calls that the code linked into the benchmark makes
// (the program is linked with -Wl,--wrap=write), and the bytes they wrote.

#include <cstdint>

namespace bench {

struct WriteCount {
    uint64_t calls = 0;
    uint64_t bytes = 0;
};

// What was written since the last reset.
WriteCount writesSinceReset();
void resetWriteCount();

} // namespace bench
