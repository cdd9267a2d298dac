#pragma once
// The bound on messages written to the fleet server and not yet
// acknowledged: the daemon's peak memory and its message-queue file while
// the driver sends text after text to a server that acknowledges slowly,
// against the same just after the login. Runs a daemon of its own, so that
// no earlier figure's peak counts.

#include <cstdint>
#include <string>
#include <vector>

namespace bench_process {

struct SizeFigure {
    std::string figure;
    uint64_t value = 0;
    std::string baseline;
    uint64_t baseValue = 0;
    std::string unit;
    std::string reason;
};

// VmHWM and the message-queue file's size, in that order.
std::vector<SizeFigure> inFlightBound(const std::string& daemonPath);

} // namespace bench_process
