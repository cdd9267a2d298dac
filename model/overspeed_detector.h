#pragma once
// Decides from the latest 8 consecutive valid fixes whether the vehicle drives
// faster than the configured limit (Yes), with different thresholds for
// entering and leaving the state.

#include "model/fix_window.h"
#include "model/gps_fix.h"
#include "model/ring_buffer.h"
#include "model/three_state.h"

#include <cstdint>

namespace application {
namespace detail {

// The state after a full window of windowLength fixes.
ThreeState nextSpeedingState(const ring_buffer<GPSFix>& window, ThreeState state, uint16_t speedLimit);

// Owner is told of every change through onSpeedingChanged(ThreeState).
template <class Owner>
class OverspeedDetector {
public:
    static constexpr uint32_t windowLength = 8;
    static constexpr uint16_t defaultSpeedLimit = 100;

    explicit OverspeedDetector(Owner* model) : model_(model) {}

    ring_buffer<GPSFix> window;
    ThreeState state = ThreeState::Unknown;
    uint16_t speedLimit = defaultSpeedLimit; // in the unit of GPSFix::speed

    // For every fix, valid or not.
    void onGPSFix(const GPSFix& fix)
    {
        updateFixWindow(window, fix, windowLength);
        const ThreeState next =
            window.size() == windowLength ? nextSpeedingState(window, state, speedLimit) : ThreeState::Unknown;
        if (next != state)
            changeTo(next);
    }

    // The next full window decides afresh; the owner hears of it even when
    // the state was Unknown already.
    void setSpeedLimit(uint16_t limit)
    {
        speedLimit = limit;
        changeTo(ThreeState::Unknown);
    }

    void reset()
    {
        window.clear();
        state = ThreeState::Unknown;
        speedLimit = defaultSpeedLimit;
    }

private:
    void changeTo(ThreeState next)
    {
        state = next;
        model_->onSpeedingChanged(state);
    }

    Owner* model_;
};

} // namespace detail
} // namespace application
