#pragma once
// The server's data units the link has read but not handled yet, in arrival
// order, neither handled nor acknowledged: kept while too many answers wait
// to be written.
//
// The promise: what is held never takes more than the bound's bytes,
// counted as they are kept (each payload and a header of unitHeader bytes,
// so that a stream of tiny units costs what it carries), and the units kept
// are a run of the server's units in its order. A unit that does not fit is
// refused, and so is every unit after it until clear(): an acknowledgement
// counts the server's oldest units, so none may be acknowledged behind one
// left out. A refused unit is not acknowledged, so the server sends it
// again on the next link: not acknowledged means not lost.

#include "runtime/buffer.h"

#include <cstdint>
#include <deque>

namespace kavrin {
namespace detail {

class HeldDataUnits {
public:
    // Stored before each payload: whether it asks for acknowledgement, and
    // its length in two bytes.
    static constexpr uint32_t unitHeader = 3;

    explicit HeldDataUnits(uint32_t limit) : limit_(limit) {}

    // Keeps the unit behind the others if it fits and nothing was refused
    // since the last clear(); false when it is refused.
    bool keep(bool acknowledged, const Buffer& payload);
    bool empty() const { return bytes_.empty(); }
    // Takes the oldest unit off into payload; whether it asks for
    // acknowledgement. Only when not empty.
    bool take(Buffer& payload);
    // A unit was refused: every later one is, until clear().
    bool refusing() const { return refusing_; }
    // Forgets every unit and takes units again: for a new link.
    void clear();
    // Payloads and headers of every unit held: at most limit().
    uint32_t bytes() const { return static_cast<uint32_t>(bytes_.size()); }
    uint32_t limit() const { return limit_; }

private:
    // The units one after another, each its header and payload. A deque of
    // bytes takes memory in small blocks as units come and gives it back as
    // they go, so that what it takes follows what it holds.
    std::deque<uint8_t> bytes_;
    uint32_t limit_;
    bool refusing_ = false;
};

} // namespace detail
} // namespace kavrin
