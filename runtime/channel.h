#pragma once

#include "runtime/non_copyable.h"

namespace io {

// An object that owns one waitable descriptor. The event loop waits on
// channels; every concrete channel derives from this.
class AChannel : public NonCopyable {
public:
    virtual ~AChannel() = default;
    // Returns -1 when the channel was already closed, 0 otherwise.
    virtual int close() = 0;
    // The descriptor, -1 when closed.
    virtual int descriptor() const = 0;
    bool isValid() const { return descriptor() != -1; }

    // Owned by the event loop: set when the descriptor went into a wait set,
    // so that only those channels receive I/O callbacks. Every operation that
    // closes or replaces the descriptor clears it first.
    bool selected = false;
};

} // namespace io
