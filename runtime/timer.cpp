/*
 * Keeps a one-shot deadline on io::monotonicMs; expired and remaining compare it with a reading
 * passed in or taken now.
 */
#include "runtime/timer.h"

#include "runtime/clock.h"

namespace io {

void Timer::start(uint64_t ms)
{
    deadline_ = monotonicMs() + ms;
    active_ = true;
}

bool Timer::expired(uint64_t now) const
{
    return active_ && static_cast<int64_t>(now) >= static_cast<int64_t>(deadline_);
}

bool Timer::expired() const
{
    return expired(monotonicMs());
}

uint64_t Timer::remaining(uint64_t now) const
{
    if (!active_)
        return noDeadline;
    // Past the deadline the unsigned difference wraps and the cast makes it negative: deadline
    // 1000 and now 1500 give -500, reported as 0.
    const int64_t left = static_cast<int64_t>(deadline_ - now);
    return left < 0 ? 0 : static_cast<uint64_t>(left);
}

uint64_t Timer::remaining() const
{
    return remaining(monotonicMs());
}

} // namespace io
