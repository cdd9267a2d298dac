/*
 * Decides the speeding state from a full window of fixes, with hysteresis. From No, seven fixes
 * strictly above the limit are needed to reach Yes; from Yes, at most one may remain above to
 * return to No.
 */
#include "model/overspeed_detector.h"

#include <algorithm>
#include <cstddef>

namespace application {
namespace detail {

ThreeState nextSpeedingState(const ring_buffer<GPSFix>& window, ThreeState state, uint16_t speedLimit)
{
    // A fix exactly at the limit does not count; the thresholds below assume a window of eight
    // fixes, which is not checked here.
    const std::ptrdiff_t above = std::count_if(window.begin(), window.end(),
                                     [speedLimit](const GPSFix& f) { return f.speed > speedLimit; });
    switch (state) {
    case ThreeState::No:
        return above >= 7 ? ThreeState::Yes : ThreeState::No;
    case ThreeState::Yes:
        // At least 7 of the 8 at or below the limit.
        return above <= 1 ? ThreeState::No : ThreeState::Yes;
    default:
        // Unknown, or any value that is no state, decides by majority: five of eight above gives
        // Yes.
        return above >= 5 ? ThreeState::Yes : ThreeState::No;
    }
}

} // namespace detail
} // namespace application
