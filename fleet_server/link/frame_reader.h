#pragma once
// Cuts the received byte stream of the fleet-server link into frames: a
// 16-bit big-endian length and that many bytes. Chunks may split a frame at
// any byte and may hold any number of frames.

#include "runtime/buffer.h"

#include <cstdint>

namespace kavrin {
namespace detail {

class IFrameHandler {
public:
    virtual ~IFrameHandler() = default;
    // The payload of exactly one frame, valid during the call.
    virtual void onFrame(const Buffer& payload) = 0;
};

class FrameReader {
public:
    void setHandler(IFrameHandler* handler) { handler_ = handler; }
    // Forgets a partly received frame; for a new connection.
    void reset() { state_ = State::ExpectHighLength; }
    // Delivers every frame completed by the chunk at once. What the handler
    // throws (a unit that does not parse, for one) is dropped, so that one bad
    // frame never stops the stream.
    void feed(const Buffer& chunk);

private:
    enum class State { ExpectHighLength, ExpectLowLength, CollectPayload };

    void deliver();

    State state_ = State::ExpectHighLength;
    uint16_t expectedLength_ = 0;
    Buffer payload_{2048, 200};
    IFrameHandler* handler_ = nullptr;
};

} // namespace detail
} // namespace kavrin
