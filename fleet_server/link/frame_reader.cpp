/*
 * Splits incoming bytes into frames with a three-state machine: a high length byte, a low length
 * byte, then payload bytes gathered in payload_ until the length is reached. Each finished frame
 * goes to the handler, and the state returns to the high length byte. The state and the partial
 * payload outlive each feed call, so a frame split over chunks resumes where it stopped.
 */
#include "fleet_server/link/frame_reader.h"

namespace kavrin {
namespace detail {

void FrameReader::feed(const Buffer& chunk)
{
    const uint8_t* bytes = chunk.data();
    const uint32_t size = chunk.length();
    uint32_t position = 0;
    // CollectPayload keeps the loop running after the last byte so that a length-0 frame whose
    // length bytes end the chunk is delivered now. For the chunk "00 00", missing is 0, so the
    // empty payload goes out.
    while (position < size || state_ == State::CollectPayload) {
        switch (state_) {
        case State::ExpectHighLength:
            expectedLength_ = static_cast<uint16_t>(bytes[position++] << 8);
            state_ = State::ExpectLowLength;
            break;
        case State::ExpectLowLength:
            expectedLength_ = static_cast<uint16_t>(expectedLength_ | bytes[position++]);
            payload_.clear();
            state_ = State::CollectPayload;
            break;
        case State::CollectPayload: {
            // The payload never grows past expectedLength_, so this never goes below zero.
            const uint32_t missing = expectedLength_ - payload_.length();
            const uint32_t left = size - position;
            const uint32_t taken = missing < left ? missing : left;
            if (taken)
                payload_.append(bytes + position, taken);
            position += taken;
            // The chunk ran out mid-frame; the next feed goes on from here.
            if (payload_.length() < expectedLength_)
                return;
            state_ = State::ExpectHighLength;
            deliver();
            break;
        }
        }
    }
}

void FrameReader::deliver()
{
    if (handler_ == nullptr)
        return;
    try {
        // Whatever the handler throws is swallowed so that the rest of the chunk is still read.
        handler_->onFrame(payload_);
    } catch (...) {
    }
}

} // namespace detail
} // namespace kavrin
