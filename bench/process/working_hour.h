#pragma once
// What an ordinary hour costs in saves and bytes written: an hour of a
// working day on the test clock, a position from the navigation UI every
// second, an order from the server every two minutes and a text every five,
// the driver working each (the order read, accepted, started, completed and
// deleted; the text read, answered and deleted), the server acknowledging
// everything. One daemon of its own per run, so that runs of two builds
// compare.

#include <cstdint>
#include <optional>
#include <string>

namespace bench_process {

struct WorkingHour {
    // Renames of either file into place, and of the queue file alone.
    uint32_t fileSaves = 0;
    uint32_t queueSaves = 0;
    // The daemon's wchar (files and sockets) over the hour.
    uint64_t bytesWritten = 0;
    // What the block device under the work folder wrote over the hour, its
    // file system's journal and metadata included; none where no block
    // device holds the folder (a tmpfs).
    std::optional<uint64_t> deviceBytes;
    uint32_t orders = 0;
    uint32_t texts = 0;
    uint32_t positions = 0;
    // Driver's actions that were not carried out.
    uint32_t refused = 0;
    double seconds = 0;
};

WorkingHour workingHour(const std::string& daemonPath);

} // namespace bench_process
