#pragma once
// An advisory lockf lock on a file, held for the lifetime of the object.

#include "runtime/non_copyable.h"

#include <cstdint>
#include <sys/types.h>

namespace io {

class ADataChannel;

class FileLock : public NonCopyable {
public:
    // Locks length bytes from the current position (0: to the end of the
    // file, including what is appended later). With tryOnly a lock held
    // elsewhere throws the OS exception instead of waiting.
    FileLock(ADataChannel& channel, uint32_t length, bool tryOnly);
    // Unlocks the bytes locked, wherever the owner's reads and writes have
    // moved the position since. Should the unlock fail, the channel is
    // closed, which ends the lock as well: it never outlives the object.
    ~FileLock();

private:
    ADataChannel& channel_;
    uint32_t length_;
    // Where the lock starts: lockf counts from the position at the time.
    off_t start_;
};

} // namespace io
