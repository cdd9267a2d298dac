#pragma once
// Decides from the latest 16 consecutive valid fixes whether the vehicle
// stands still (Yes) or moves (No), with different thresholds for entering and
// leaving a state.

#include "model/fix_window.h"
#include "model/gps_fix.h"
#include "model/position.h"
#include "model/ring_buffer.h"
#include "model/three_state.h"

#include <cstdint>

namespace application {
namespace detail {

// The state after a full window: `window` holds windowLength fixes, the newest
// last; `anchor` is where the vehicle was found standing.
ThreeState nextMovementState(const ring_buffer<GPSFix>& window, ThreeState state, const Position& anchor);

// Owner is told of every change through onMovementChanged(ThreeState).
template <class Owner>
class MovementDetector {
public:
    static constexpr uint32_t windowLength = 16;

    explicit MovementDetector(Owner* model) : model_(model) {}

    ring_buffer<GPSFix> window;
    ThreeState state = ThreeState::Unknown;
    Position anchor; // where the vehicle was found standing

    // For every fix, valid or not.
    void onGPSFix(const GPSFix& fix)
    {
        updateFixWindow(window, fix, windowLength);
        const ThreeState next =
            window.size() == windowLength ? nextMovementState(window, state, anchor) : ThreeState::Unknown;
        if (next == state)
            return;
        if (next == ThreeState::Yes)
            anchor = fix.position;
        state = next;
        model_->onMovementChanged(state);
    }

    void reset()
    {
        window.clear();
        state = ThreeState::Unknown;
        anchor.clear();
    }

private:
    Owner* model_;
};

} // namespace detail
} // namespace application
