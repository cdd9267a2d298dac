#pragma once
// The server's data units the link has read but not handled yet, in arrival
// order: kept while too many answers wait to be written, neither handled nor
// acknowledged. The link reads further only while they take fewer than a
// bound of bytes, so that AckPDUs and keep-alives behind them still arrive
// and the window reopens; a unit lost with the link was never acknowledged
// and comes again.

#include "runtime/buffer.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace kavrin {
namespace detail {

class HeldDataUnits {
public:
    // What one unit costs beside its payload: its record and the allocator's
    // share, counted so that a stream of tiny units meets the bound too.
    static constexpr uint32_t unitOverhead = 64;

    struct Unit {
        // Sent as acknowledged data: its acknowledgement is owed once handled.
        bool acknowledged = false;
        Buffer payload;
    };

    void push(bool acknowledged, const Buffer& payload);
    bool empty() const { return units_.empty(); }
    // The oldest unit, taken off.
    Unit take();
    void clear();
    // Payloads and overheads of every unit held.
    uint32_t bytes() const { return bytes_; }

private:
    std::deque<Unit> units_;
    uint32_t bytes_ = 0;
};

} // namespace detail
} // namespace kavrin
