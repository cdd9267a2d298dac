#pragma once
// What the kernel tells about another process: its resident memory, its CPU
// time with nanosecond resolution, how often it went to sleep on its own
// (each of which is one wake-up later) and its write calls.

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace bench_process {

struct ProcessStats {
    uint64_t rssKiB = 0;
    uint64_t peakRssKiB = 0;
    uint64_t cpuNs = 0;
    uint64_t voluntarySwitches = 0;
    // Every write-like system call (files and sockets) and the bytes it
    // handed over.
    uint64_t writeCalls = 0;
    uint64_t writtenBytes = 0;
};

// Throws std::runtime_error when the process is gone.
ProcessStats readStats(pid_t pid);

// The process named command among pid and its descendants (the harness
// starts the daemon through a namespace tool); pid itself when none is.
pid_t findByCommand(pid_t pid, const std::string& command);

} // namespace bench_process
