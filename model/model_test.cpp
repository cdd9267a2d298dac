/*
 * Checks the Model as a whole: that clear() brings every field back to its starting value without
 * a report, which fix records a fix updates under each docking and power state, the order in which
 * one fix's trip, odometer and overspeed reactions reach the handler, when the state setters act,
 * that handler exceptions are caught, and the privacy state. Most tests run on ModelDriver, which
 * owns a NiceMock handler and feeds fixes one second apart; the others build their own Model.
 */
#include "model/model.h"

#include "model/model_test_support.h"
#include "runtime/address.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace {

using application::GPSFix;
using application::Model;
using application::ThreeState;
using application::TimeKeeping;
using application::detail::TripReporting;
using testing::_;
using testing::StrictMock;
using testing_model::fixAt;
using testing_model::MockModelHandler;

using ModelTest = testing_model::ModelDriver;

TEST(Model, ClearingRestoresTheInitialValuesQuietlyAndKeepsTheHandler)
{
    // A StrictMock fails on any unexpected call, so neither the writes below nor clear() may
    // report; the only expectation is added after clear().
    StrictMock<MockModelHandler> handler; // no report at all
    Model model;
    EXPECT_EQ(model.tripReporting.maxSpeed, 0);
    model.setHandler(&handler);
    model.outgoingMessageNumber = 9;
    model.receivedMessageNumbers.pushBack(4);
    model.deviceId = model.simId = model.preferredOperators = "x";
    model.activated = model.logbookEnabled = model.workingTimeEnabled = model.tripMode2Allowed = true;
    model.privacyModeEnabled = model.askDriverId = model.tripModeFollowsWorkingTime = model.running = true;
    model.lup = model.cyclicUpdateIntervalHome = model.cyclicUpdateIntervalOther = 5;
    model.serverAddresses.push_back(io::Address::parse("192.0.2.1:80"));
    model.lastDockedPoweredFix = model.currentFix = fixAt(5, 5);
    // Advancing the generator shows that clear() puts its counter back, to 1 rather than 0 as
    // checked below.
    model.generator.next();
    model.orders.insert(application::Order(1));
    model.statuses.insert(application::Status(1));
    model.orderStatuses.insert(application::Status(1));
    model.textMessages.insert(application::TextMessage(1));
    model.timeKeeping.driverId = 3;
    model.odometerEstimation.odometer.distance = 7;
    model.overspeedDetector.speedLimit = 20;
    model.standstillReporting.minimumDuration = 1;
    model.overspeedReporting.minimumDuration = 1;
    model.powerReporting.lastChange = 1;
    model.etaReporting.armedOrderId = 1;
    model.tripReporting.tripMode = 1;
    model.dockingState = model.powerState = ThreeState::Yes;

    model.clear();

    EXPECT_EQ(model.outgoingMessageNumber, 0u);
    EXPECT_TRUE(model.receivedMessageNumbers.empty());
    EXPECT_EQ(model.deviceId + model.simId + model.preferredOperators, "");
    EXPECT_FALSE(model.activated || model.logbookEnabled || model.workingTimeEnabled || model.tripMode2Allowed ||
                 model.privacyModeEnabled || model.askDriverId || model.tripModeFollowsWorkingTime || model.running);
    EXPECT_EQ(model.lup + model.cyclicUpdateIntervalHome + model.cyclicUpdateIntervalOther, 0u);
    EXPECT_TRUE(model.serverAddresses.empty());
    EXPECT_FALSE(model.lastDockedPoweredFix.valid || model.currentFix.valid);
    EXPECT_EQ(model.generator.counter, 1u);
    EXPECT_EQ(model.orders.size() + model.statuses.size() + model.orderStatuses.size() + model.textMessages.size(),
              0u);
    EXPECT_EQ(model.timeKeeping.driverId, 0u);
    EXPECT_EQ(model.odometerEstimation.odometer.distance, 0);
    // Several reporters return to non-zero defaults (limit 100, durations 300 and 60, last change
    // INT32_MAX, trip mode 3), so clear() cannot just zero everything.
    EXPECT_EQ(model.overspeedDetector.speedLimit, 100);
    EXPECT_EQ(model.standstillReporting.minimumDuration, 300u);
    EXPECT_EQ(model.overspeedReporting.minimumDuration, 60u);
    EXPECT_EQ(model.powerReporting.lastChange, INT32_MAX);
    EXPECT_EQ(model.etaReporting.armedOrderId, 0u);
    EXPECT_EQ(model.tripReporting.tripMode, 3);
    EXPECT_EQ(model.dockingState, ThreeState::Unknown);
    EXPECT_EQ(model.powerState, ThreeState::Unknown);

    // The handler is still set: a report reaches it.
    EXPECT_CALL(handler, onOdometerChanged(_, _));
    // setOdometer always notifies its owner, so this call reaching the StrictMock as its one
    // expected call shows that clear() kept the handler.
    model.odometerEstimation.setOdometer(1000);
}

TEST_F(ModelTest, AValidFixIsKeptByTheStatesItCameIn)
{
    // Each row gives the two states set before the fix, whether the fix is valid, and which
    // records should then hold its time of 42.
    const struct {
        ThreeState docking;
        ThreeState power;
        bool valid;
        bool docked;
        bool powered;
        bool dockedPowered;
    } cases[] = {
        {ThreeState::Yes, ThreeState::Yes, true, true, true, true},
        {ThreeState::Yes, ThreeState::Unknown, true, true, false, false},
        {ThreeState::No, ThreeState::Yes, true, false, true, false},
        {ThreeState::Unknown, ThreeState::No, true, false, false, false},
        {ThreeState::Yes, ThreeState::Yes, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.docking) << static_cast<int>(c.power) << c.valid);
        // Clearing between rows empties the records, so a time of 42 left by an earlier row cannot
        // satisfy a later one.
        model.clear();
        model.setDockingState(c.docking);
        model.setPowerState(c.power);
        GPSFix fix = fixAt(42, 3);
        fix.valid = c.valid;
        model.onGPSFix(fix);
        // currentFix takes every fix. The rows show that Unknown counts as not docked or not
        // powered, and that an invalid fix updates no record even with both states Yes.
        EXPECT_EQ(model.currentFix.time, 42u);
        EXPECT_EQ(model.lastValidFix.time == 42, c.valid);
        EXPECT_EQ(model.lastDockedFix.time == 42, c.docked);
        EXPECT_EQ(model.lastPoweredFix.time == 42, c.powered);
        EXPECT_EQ(model.lastDockedPoweredFix.time == 42, c.dockedPowered);
    }
}

TEST_F(ModelTest, AnInvalidFixStillReachesTheDetectors)
{
    // Speed 150 is above the default limit of 100, so eight such fixes make the overspeed detector
    // say Yes.
    readyAndRunning();
    driveOff();
    feed(8, 150);
    ASSERT_EQ(model.overspeedDetector.state, ThreeState::Yes);
    GPSFix invalid = fixAt(++time, 150);
    invalid.valid = false;
    model.onGPSFix(invalid);
    // The invalid fix empties the movement window, and with fewer than 16 fixes the detector can
    // only say Unknown; the overspeed detector also falls back to Unknown, so invalid fixes are
    // not filtered out before the detectors.
    EXPECT_EQ(model.movementDetector.state, ThreeState::Unknown);
    EXPECT_EQ(model.overspeedDetector.state, ThreeState::Unknown);
    EXPECT_TRUE(model.movementDetector.window.empty());
}

TEST_F(ModelTest, TheOdometerCountsAFixBeforeTheTripThatStartsAtIt)
{
    testing::InSequence order;
    EXPECT_CALL(handler, onOdometerChanged(_, _)).Times(testing::AtLeast(1));
    EXPECT_CALL(handler, onTripStateChanged(_, 3, TripReporting::Driving));
    readyAndRunning();
    // Each 600-microdegree step is about 66.7 m, above the 50 m of noise. Because readyAndRunning
    // docked and powered the device, every step after the first fix adds distance, and at speed 50
    // the sixteenth fix makes the detector say moving.
    for (int32_t north = 0; model.movementDetector.state != ThreeState::No; north += 600) // 66.7 m a second
        model.onGPSFix(fixAt(++time, 50, north));
    EXPECT_GT(model.odometerEstimation.odometer.distance, 0);
    // The trip's start odometer equals the final reading, so the fix that started the trip had
    // already been counted.
    EXPECT_EQ(model.tripReporting.start.odometer.distance, model.odometerEstimation.odometer.distance);
}

TEST_F(ModelTest, AStopIsHandledBeforeTheOverspeedDetectorSeesTheSameFix)
{
    model.overspeedReporting.enabled = true;
    model.overspeedReporting.minimumDuration = 0;
    readyAndRunning();
    model.overspeedDetector.setSpeedLimit(1);
    driveOff();
    feed(8, 50);
    ASSERT_EQ(model.overspeedDetector.state, ThreeState::Yes);
    // Speed 2 is standing for the movement detector and above this limit.
    for (int i = 0; i < 13; ++i)
        model.onGPSFix(fixAt(++time, 2));
    // Thirteen slow fixes behind three at 50 are one short of the 14 needed to call a moving
    // vehicle standing; the next slow fix makes 14.
    ASSERT_EQ(model.movementDetector.state, ThreeState::No);
    model.overspeedDetector.setSpeedLimit(100); // speeding unknown: the episode goes on

    testing::InSequence order;
    // The stop must reach the handler before the overspeed report for the same fix; the report's
    // last two values match the speed of 50 fed and the first limit of 1.
    EXPECT_CALL(handler, onTripStateChanged(_, 3, TripReporting::Stopping));
    EXPECT_CALL(handler, onOverspeedReport(_, _, _, 50, 1));
    model.onGPSFix(fixAt(++time, 2));
    EXPECT_TRUE(model.standstillReporting.active);
}

TEST_F(ModelTest, DockingAndPowerActOnAChangeAndRunningOnEveryCall)
{
    model.powerReporting.enabled = true;
    // Times(0) forbids power reports during setup; the expectation added later takes precedence,
    // since gmock checks newer expectations first.
    EXPECT_CALL(handler, onPowerReport).Times(0);
    model.setRunning(true);
    model.setPowerState(ThreeState::Unknown);
    model.setDockingState(ThreeState::Unknown);

    // Written behind the model's back: only a call that evaluates again sees it.
    model.powerState = ThreeState::Yes;
    model.dockingState = ThreeState::No;
    // Each setter is given the value already in place, finds no change and evaluates nothing, so
    // standstill reporting stays off.
    model.setPowerState(ThreeState::Yes);
    model.setDockingState(ThreeState::No);
    EXPECT_FALSE(model.standstillReporting.active);

    EXPECT_CALL(handler, onPowerReport(_, true, _));
    // setRunning evaluates again on every call, even with an unchanged value, so it sees the
    // directly written states and reports power on.
    model.setRunning(true);
    EXPECT_TRUE(model.standstillReporting.active);
}

TEST_F(ModelTest, AHandlersExceptionStaysInsideTheModel)
{
    const struct {
        const char* name;
        std::function<void()> fail;
    } cases[] = {
        {"a std::exception", [] { throw std::runtime_error("handler failed"); }},
        {"anything else", [] { throw 42; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.clear();
        // One case throws a std::exception and the other an int, so the model must catch both
        // kinds.
        EXPECT_CALL(handler, onTripStateChanged(_, _, _)).WillRepeatedly(testing::InvokeWithoutArgs(c.fail));
        EXPECT_CALL(handler, onETAStateChanged(_, _)).WillRepeatedly(testing::InvokeWithoutArgs(c.fail));
        readyAndRunning();
        EXPECT_NO_THROW(driveOff());
        // The trip state change holds even though telling the handler threw.
        EXPECT_EQ(model.tripReporting.state, TripReporting::Driving);
        EXPECT_NO_THROW(model.notifyETAStateChanged(true, 1));
        // This removes the throwing actions before the next case sets its own.
        testing::Mock::VerifyAndClearExpectations(&handler);
    }

    // With no handler at all, a trip change must still go through.
    model.setHandler(nullptr);
    EXPECT_NO_THROW(stop());
    EXPECT_EQ(model.tripReporting.state, TripReporting::Stopping);
}

TEST(Model, PrivacyState)
{
    const struct {
        bool privacyMode;
        bool workingTime;
        uint32_t workingState;
        bool logbook;
        int32_t tripMode;
        ThreeState privacy;
    } cases[] = {
        {false, true, TimeKeeping::NotWorking, true, 1, ThreeState::Unknown},
        {true, true, TimeKeeping::Working, true, 1, ThreeState::No},
        {true, true, TimeKeeping::Paused, false, 3, ThreeState::Yes},
        {true, true, TimeKeeping::NotWorking, false, 3, ThreeState::Yes},
        {true, false, TimeKeeping::Working, true, 1, ThreeState::Yes},
        {true, false, TimeKeeping::Working, true, 2, ThreeState::No},
        {true, false, TimeKeeping::NotWorking, false, 1, ThreeState::No},
    };
    // One model serves all rows. Each row sets every input the privacy state is read from, so no
    // row depends on the one before.
    Model model;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.privacyMode << c.workingTime << c.workingState << c.logbook << c.tripMode);
        model.privacyModeEnabled = c.privacyMode;
        model.workingTimeEnabled = c.workingTime;
        model.timeKeeping.state = c.workingState;
        model.logbookEnabled = c.logbook;
        model.tripReporting.tripMode = c.tripMode;
        // Privacy mode off gives Unknown. With working time on, only Working gives No. With
        // working time off, trip mode 2 gives No where the otherwise equal trip-mode-1 row gives
        // Yes.
        EXPECT_EQ(model.getPrivacyState(), c.privacy);
    }
}

} // namespace
