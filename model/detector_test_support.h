#pragma once
// For the tests of the movement and overspeed detectors: an owner that records
// every change it is told of, fixes one second apart and a fixture that feeds
// them to a detector.

#include "model/gps_fix.h"
#include "model/position.h"
#include "model/three_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testing_detector {

using application::GPSFix;
using application::Position;
using application::ThreeState;

struct ChangeRecorder {
    std::vector<ThreeState> changes;
    void onMovementChanged(ThreeState state) { changes.push_back(state); }
    void onSpeedingChanged(ThreeState state) { changes.push_back(state); }
};

constexpr int32_t baseLatitude = 48000000;

inline Position north(int32_t microdegrees)
{
    Position p;
    p.set(baseLatitude + microdegrees, 9000000);
    return p;
}

inline GPSFix fix(uint32_t time, uint16_t speed, int32_t microdegreesNorth = 0)
{
    GPSFix f;
    f.valid = true;
    f.time = time;
    f.speed = speed;
    f.position = north(microdegreesNorth);
    return f;
}

template <class Detector>
class DetectorTest : public testing::Test {
protected:
    void feed(uint32_t count, uint16_t speed)
    {
        // Each fix a little further north, so that an anchor tells them apart.
        for (uint32_t i = 0; i < count; ++i) {
            ++time;
            detector.onGPSFix(fix(time, speed, static_cast<int32_t>(time)));
        }
    }

    ChangeRecorder model;
    Detector detector{&model};
    uint32_t time = 100;
};

} // namespace testing_detector
