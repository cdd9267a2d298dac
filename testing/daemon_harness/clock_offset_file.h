#pragma once
// The file through which a test moves the clocks of a running daemon: its
// first 8 bytes hold a little-endian millisecond count that the daemon adds
// to every clock reading, and the 9th byte, while not 0, holds the daemon's
// clocks still but for that count (io::testclock::followOffsetFile).

#include "runtime/non_copyable.h"

#include <cstdint>
#include <string>

namespace daemon_harness {

class ClockOffsetFile : public NonCopyable {
public:
    // Creates the file at path holding a count of 0, not held; throws
    // std::system_error when it cannot be written.
    explicit ClockOffsetFile(std::string path);
    ~ClockOffsetFile();

    const std::string& path() const { return path_; }
    uint64_t offsetMs() const { return offsetMs_; }
    // Adds ms to the count and rewrites it in place, so that a daemon that
    // has the file mapped sees the new count at its next clock reading.
    void advance(uint64_t ms);
    // Holds the daemon's clocks, or lets them follow real time again from
    // where they stood: while held they move only by advance, so that on a
    // slow machine the daemon does not take a peer that keeps up for slow.
    void hold(bool held);

private:
    void write();

    std::string path_;
    int descriptor_ = -1;
    uint64_t offsetMs_ = 0;
    bool held_ = false;
};

} // namespace daemon_harness
