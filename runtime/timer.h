#pragma once
// A one-shot deadline on the monotonic clock (io::monotonicMs). The event loop
// polls it through a timer handler and stops it before calling the handler;
// only its owner arms it again.

#include <cstdint>

namespace io {

class Timer {
public:
    // What remaining() reports for a timer that is not running.
    static constexpr uint64_t noDeadline = UINT64_MAX;

    // Arms the timer ms from now; re-arms one that is running.
    void start(uint64_t ms);
    void stop() { active_ = false; }
    bool isActive() const { return active_; }

    // Running and now at or past the deadline; now is monotonic milliseconds.
    bool expired(uint64_t now) const;
    bool expired() const;

    // Milliseconds until the deadline, 0 when overdue, noDeadline when not
    // running.
    uint64_t remaining(uint64_t now) const;
    uint64_t remaining() const;

private:
    bool active_ = false;
    uint64_t deadline_ = 0;
};

} // namespace io
