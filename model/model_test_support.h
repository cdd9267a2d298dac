#pragma once
// A recording handler and a driver that feeds a model the fixes, docking,
// power and running inputs the reporter tests need.

#include "model/model.h"
#include "runtime/clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace testing_model {

using application::GPSFix;
using application::Model;
using application::Odometer;
using application::POI;
using application::ThreeState;

class MockModelHandler : public application::IModelHandler {
public:
    MOCK_METHOD(void, onOdometerChanged, (const Model&, const Odometer&), (override));
    MOCK_METHOD(void, onStandstillReport, (const Model&, const POI&, int32_t), (override));
    MOCK_METHOD(void, onOverspeedReport, (const Model&, const POI&, const POI&, uint16_t, uint16_t), (override));
    MOCK_METHOD(void, onTripStateChanged, (const Model&, int32_t, int32_t), (override));
    MOCK_METHOD(void, onTripReport,
                (const Model&, const POI&, const POI&, const POI&, int32_t, uint16_t, int32_t), (override));
    MOCK_METHOD(void, onPowerReport, (const Model&, bool, int32_t), (override));
    MOCK_METHOD(void, onETAStateChanged, (bool, uint32_t), (override));
};

// A valid point taken from the fix of that time.
MATCHER_P(PointAt, time, "a valid point at " + testing::PrintToString(time))
{
    return arg.valid && arg.time == static_cast<uint32_t>(time);
}

MATCHER(InvalidPoint, "an invalid point")
{
    return !arg.valid;
}

constexpr int32_t baseLatitude = 52000000;
constexpr int32_t baseLongitude = 13000000;
constexpr uint32_t firstFixTime = 1700000000;

inline GPSFix fixAt(uint32_t time, uint16_t speed, int32_t microdegreesNorth = 0)
{
    GPSFix fix;
    fix.valid = true;
    fix.time = time;
    fix.speed = speed;
    fix.position.set(baseLatitude + microdegreesNorth, baseLongitude);
    return fix;
}

// Fixes one second apart at one place, so that only the speeds decide what
// the detectors see and the odometer stays where the test puts it.
class ModelDriver : public testing::Test {
protected:
    ModelDriver() { model.setHandler(&handler); }
    ~ModelDriver() override { io::testclock::reset(); }

    // The time of the last fix fed.
    uint32_t feed(uint32_t count, uint16_t speed)
    {
        for (uint32_t i = 0; i < count; ++i)
            model.onGPSFix(fixAt(++time, speed));
        return time;
    }
    // Fixes at cruising speed until the movement detector says moving; the
    // time of the fix that made it so.
    uint32_t driveOff() { return feedUntil(model.movementDetector.state, ThreeState::No, cruisingSpeed); }
    // Fixes at speed 0 until it says standing.
    uint32_t stop() { return feedUntil(model.movementDetector.state, ThreeState::Yes, 0); }

    // Fixes at the speed until a detector's state is the one wanted; the time
    // of the fix that made it so.
    uint32_t feedUntil(const ThreeState& detectorState, ThreeState wanted, uint16_t speed)
    {
        for (int i = 0; i < 100; ++i) {
            model.onGPSFix(fixAt(++time, speed));
            if (detectorState == wanted)
                return time;
        }
        ADD_FAILURE() << "the detector never changed";
        return time;
    }

    void readyAndRunning()
    {
        model.setRunning(true);
        model.setDockingState(ThreeState::Yes);
        model.setPowerState(ThreeState::Yes);
    }

    static constexpr uint16_t cruisingSpeed = 50;

    testing::NiceMock<MockModelHandler> handler;
    Model model;
    uint32_t time = firstFixTime;
};

} // namespace testing_model
