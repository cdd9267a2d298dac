/*
 * Holds units in one byte deque, each a three-byte header (acknowledgement flag, then length high
 * and low byte) followed by its payload: keep appends at the back, take copies the front unit out
 * and erases it, and clear empties the deque and accepts units again.
 */
#include "fleet_server/link/held_data_units.h"

#include <algorithm>

namespace kavrin {
namespace detail {

bool HeldDataUnits::keep(bool acknowledged, const Buffer& payload)
{
    const uint32_t length = payload.length();
    // A payload's length fits two bytes: a frame's length does.
    if (refusing_ || length > 0xFFFF || unitHeader + length > limit_ - bytes()) {
        refusing_ = true;
        return false;
    }
    const uint8_t header[unitHeader] = {static_cast<uint8_t>(acknowledged), static_cast<uint8_t>(length >> 8),
                                        static_cast<uint8_t>(length)};
    bytes_.insert(bytes_.end(), header, header + unitHeader);
    bytes_.insert(bytes_.end(), payload.data(), payload.data() + length);
    return true;
}

bool HeldDataUnits::take(Buffer& payload)
{
    const bool acknowledged = bytes_[0] != 0;
    // Big-endian, as keep wrote it: 0x01 0x2C gives 300.
    const uint32_t length = static_cast<uint32_t>(bytes_[1] << 8 | bytes_[2]);
    const auto first = bytes_.begin() + unitHeader;
    const auto last = first + length;
    payload.setLength(0);
    if (payload.capacity() < length)
        payload.setCapacity(length);
    std::copy(first, last, payload.data());
    payload.setLength(length);
    bytes_.erase(bytes_.begin(), last);
    return acknowledged;
}

void HeldDataUnits::clear()
{
    // A deque keeps one block when cleared; swapping gives everything back.
    std::deque<uint8_t>().swap(bytes_);
    refusing_ = false;
}

} // namespace detail
} // namespace kavrin
