#pragma once
// What a backlog of answers costs per answer at 1x and 20x its size: bursts
// of text messages from a server that acknowledges the daemon's units one by
// one as it reads them, in groups of 32, or only behind its whole burst (also
// behind tiny units or large texts, more than the daemon holds at once), and
// a burst of macro messages of position requests, echo requests with large
// answers, and units of debug requests repeating long UI texts. Each case
// runs a daemon of its own, so that no earlier case's peak counts.

#include <cstdint>
#include <string>
#include <vector>

namespace bench_process {

struct BacklogCost {
    std::string name;
    uint32_t answers = 0;
    // Renames of either file into place, and of the queue file alone.
    uint32_t fileSaves = 0;
    uint32_t queueSaves = 0;
    // The daemon's wchar (files and sockets) over the burst.
    uint64_t bytesWritten = 0;
    // VmHWM less VmHWM just logged in.
    uint64_t peakGrowthKiB = 0;
    uint64_t largestQueueFile = 0;
    // Every answer arrived once, in order.
    bool inOrder = false;
    double seconds = 0;
    // Links the run took: more where the daemon ended one for units it could
    // not hold.
    uint32_t links = 1;
};

// The cases at count and at 20 * count.
std::vector<BacklogCost> backlogCosts(const std::string& daemonPath);

} // namespace bench_process
