#pragma once
// An advisory lockf lock on a file, held for the lifetime of the object.

#include "runtime/non_copyable.h"

#include <cstdint>

namespace io {

class ADataChannel;

class FileLock : public NonCopyable {
public:
    // Locks length bytes from the current position (0: to the end of the
    // file, including what is appended later). With tryOnly a lock held
    // elsewhere throws the OS exception instead of waiting.
    FileLock(ADataChannel& channel, uint32_t length, bool tryOnly);
    // Unlocks; a failure cannot be reported here.
    ~FileLock();

private:
    ADataChannel& channel_;
    uint32_t length_;
};

} // namespace io
