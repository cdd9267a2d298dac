#pragma once
// The file through which a test moves the clocks of a running daemon: its
// first 8 bytes hold a little-endian millisecond count that the daemon adds
// to every clock reading (io::testclock::followOffsetFile).

#include "runtime/non_copyable.h"

#include <cstdint>
#include <string>

namespace daemon_harness {

class ClockOffsetFile : public NonCopyable {
public:
    // Creates the file at path holding a count of 0; throws
    // std::system_error when it cannot be written.
    explicit ClockOffsetFile(std::string path);
    ~ClockOffsetFile();

    const std::string& path() const { return path_; }
    uint64_t offsetMs() const { return offsetMs_; }
    // Adds ms to the count and rewrites it in place, so that a daemon that
    // has the file mapped sees the new count at its next clock reading.
    void advance(uint64_t ms);

private:
    void write();

    std::string path_;
    int descriptor_ = -1;
    uint64_t offsetMs_ = 0;
};

} // namespace daemon_harness
