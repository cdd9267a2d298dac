#pragma once
// Baselines of the operating system's own cost, measured in the same run as
// the daemon's figures: a one-byte round trip and a connect over TCP on
// 127.0.0.1, and the CPU time of a process that only waits in pselect.

#include <chrono>
#include <cstdint>

namespace bench_process {

using Nanoseconds = std::chrono::nanoseconds;

// Median of rounds one-byte ping-pongs between two sockets of this process.
Nanoseconds loopbackRoundTrip(int rounds);
// Median of rounds connects (connect, accept, close) to a listening socket.
Nanoseconds loopbackConnect(int rounds);

struct IdleWaiter {
    uint64_t cpuNs = 0;
    uint64_t wakeUps = 0;
};
// A child that waits in pselect with a time-out of bound, over window;
// its CPU time and voluntary wake-ups in that window.
IdleWaiter idleWaiter(std::chrono::milliseconds bound, std::chrono::milliseconds window);

} // namespace bench_process
