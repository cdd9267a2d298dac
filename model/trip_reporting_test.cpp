/*
 * Tests the trip logbook through a model driver that feeds docking, power, running, movement and
 * GPS fixes into the model, then checks states, reports and timers. The fixture forbids every trip
 * notification by default, so each test declares the ones it awaits, with InSequence fixing their
 * order. Time comes from a test clock that tests advance, and a stop timer fires only when the
 * event loop is iterated.
 */
#include "model/trip_reporting.h"

#include "model/model_test_support.h"
#include "runtime/clock.h"
#include "runtime/event_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

using application::POI;
using application::ThreeState;
using application::detail::TripReporting;
using testing::_;
using testing_model::InvalidPoint;
using testing_model::PointAt;

class TripReportingTest : public testing_model::ModelDriver {
protected:
    // gmock tries newer expectations first, so a later expectState overrides these blanket
    // Times(0) ones for matching arguments.
    TripReportingTest()
    {
        // Every trip notification a test awaits is declared by the test.
        EXPECT_CALL(handler, onTripStateChanged).Times(0);
        EXPECT_CALL(handler, onTripReport).Times(0);
        // Enabled so that passing trips get reported, because reset() leaves reports disabled.
        trip.setEnabled(true);
    }

    // Any first argument; the mode and state must match.
    void expectState(int32_t mode, int32_t state) { EXPECT_CALL(handler, onTripStateChanged(_, mode, state)); }

    // The driving trip under way, from the fix that made the vehicle move.
    uint32_t startTrip()
    {
        readyAndRunning();
        // The expectation must exist before the movement that starts the trip.
        expectState(3, TripReporting::Driving);
        return driveOff();
    }

    // Lets the running stop timers expire through the event loop.
    void expire(uint64_t ms)
    {
        // Advancing the clock alone fires nothing; the iteration lets the loop run handlers whose
        // timers are due.
        io::testclock::advance(ms);
        io::EventLoop::instance().iterate();
    }

    TripReporting& trip = model.tripReporting;
};

TEST_F(TripReportingTest, ATripEndsWhereTheVehicleStoppedOnceTheStandstillDelayRanOut)
{
    testing::InSequence order;
    const uint32_t started = startTrip();
    // The idle start must be determined before the trip, and the report carries it.
    const int32_t readySince = trip.idleStartTime;
    EXPECT_NE(readySince, INT_MAX);
    EXPECT_THAT(trip.start, PointAt(started));

    // The report expects 90, so neither the invalid 120 nor the later cruising fixes raise the
    // highest speed.
    model.onGPSFix(testing_model::fixAt(++time, 90));
    auto invalid = testing_model::fixAt(++time, 120);
    invalid.valid = false; // no speed of the trip
    model.onGPSFix(invalid);
    feed(60, cruisingSpeed);
    // 600000 mm is 600 m, above the 500 m minimum.
    model.odometerEstimation.odometer.distance = 600000;

    expectState(3, TripReporting::Stopping);
    const uint32_t stopped = stop();
    // Only standing is a cause here; power and docking are still Yes.
    EXPECT_TRUE(trip.standstillStopTimer.isActive());
    EXPECT_FALSE(trip.powerStopTimer.isActive());
    feed(20, 0); // standing on: the end stays where the vehicle stopped

    // 599 s of the 600 s standstill delay pass without expiry, and the last second below ends the
    // trip.
    io::testclock::advance(599000);
    EXPECT_FALSE(trip.standstillStopTimer.expired());
    // previousEnd is invalid because no trip has finished yet.
    EXPECT_CALL(handler, onTripReport(_, InvalidPoint(), PointAt(started), PointAt(stopped), 3, 90, readySince));
    expectState(3, TripReporting::NoTrip);
    // The idle start is set while finishing, after the last second has passed, which gives these
    // bounds.
    const uint32_t before = io::nowSeconds() + 1;
    expire(1000);

    EXPECT_EQ(trip.state, TripReporting::NoTrip);
    EXPECT_THAT(trip.previousEnd, PointAt(stopped));
    EXPECT_GE(trip.idleStartTime, static_cast<int32_t>(before));
    EXPECT_LE(trip.idleStartTime, static_cast<int32_t>(io::nowSeconds()));
}

enum class Pause { PowerOff, Undocked, Standing };

// Each parameter pauses the trip by one cause and resumes it by undoing that cause.
class TripPause : public TripReportingTest, public testing::WithParamInterface<Pause> {
protected:
    void pause()
    {
        switch (GetParam()) {
        case Pause::PowerOff:
            return model.setPowerState(ThreeState::No);
        case Pause::Undocked:
            return model.setDockingState(ThreeState::No);
        case Pause::Standing:
            stop();
            return;
        }
    }
    void resume()
    {
        switch (GetParam()) {
        case Pause::PowerOff:
            return model.setPowerState(ThreeState::Yes);
        case Pause::Undocked:
            return model.setDockingState(ThreeState::Yes);
        case Pause::Standing:
            driveOff();
            return;
        }
    }
};

TEST_P(TripPause, AResumedTripKeepsItsStartAndIsNotReported)
{
    testing::InSequence order;
    const uint32_t started = startTrip();
    feed(5, 80);
    expectState(3, TripReporting::Stopping);
    pause();
    // 170 s is shorter than both the 180 s power delay and the 600 s standstill delay, so no timer
    // has fired.
    io::testclock::advance(170000);
    expectState(3, TripReporting::Driving);
    resume();

    EXPECT_EQ(trip.state, TripReporting::Driving);
    EXPECT_THAT(trip.start, PointAt(started));
    // The first leg's highest speed survives because a resumed trip never leaves NoTrip.
    EXPECT_EQ(trip.maxSpeed, 80);
    EXPECT_FALSE(trip.powerStopTimer.isActive());
    EXPECT_FALSE(trip.standstillStopTimer.isActive());
}

// Gives each instantiation a readable test name.
std::string pauseName(const testing::TestParamInfo<Pause>& info)
{
    switch (info.param) {
    case Pause::PowerOff:
        return "PowerOff";
    case Pause::Undocked:
        return "Undocked";
    case Pause::Standing:
        break;
    }
    return "Standing";
}

INSTANTIATE_TEST_SUITE_P(Pauses, TripPause, testing::Values(Pause::PowerOff, Pause::Undocked, Pause::Standing),
                         pauseName);

TEST_F(TripReportingTest, TheFirstStopTimerToExpireEndsTheTripAndARunningOneIsNotRestarted)
{
    testing::InSequence order;
    const uint32_t started = startTrip();
    feed(60, cruisingSpeed);
    // The last fix before power goes off; later fixes without power do not move the end.
    const uint32_t lastPowered = time;
    model.odometerEstimation.odometer.distance = 600000;

    expectState(3, TripReporting::Stopping);
    model.setPowerState(ThreeState::No);
    // 180 s is 180000 ms; NEAR allows for time already passed.
    EXPECT_NEAR(static_cast<double>(trip.powerStopTimer.remaining()), 180000.0, 1000.0);
    stop(); // fixes without power: the trip's end stays at the last powered one
    EXPECT_TRUE(trip.standstillStopTimer.isActive());

    io::testclock::advance(100000);
    // Undocking 100 s later is a second cause, but the running timer is not restarted: 180000 -
    // 100000 = 80000 ms remain.
    model.setDockingState(ThreeState::No);
    EXPECT_NEAR(static_cast<double>(trip.powerStopTimer.remaining()), 80000.0, 1000.0);

    EXPECT_CALL(handler, onTripReport(_, InvalidPoint(), PointAt(started), PointAt(lastPowered), 3,
                                      cruisingSpeed, _));
    expectState(3, TripReporting::NoTrip);
    // The power timer ends the trip, and leaving Stopping stops the standstill timer too.
    expire(80000);
    EXPECT_FALSE(trip.standstillStopTimer.isActive());
}

// One boundary case: the trip's length in seconds, the GPS odometer readings in mm, and whether a
// report is expected.
struct ShortTrip {
    const char* name;
    uint32_t seconds;
    int64_t startDistance; // GPS part of the odometer, mm
    int64_t endDistance;
    bool reported;
};

class TripMinimums : public TripReportingTest, public testing::WithParamInterface<ShortTrip> {};

TEST_P(TripMinimums, OnlyTripsLongAndFarEnoughAreReportedButEveryOneEnds)
{
    const ShortTrip& c = GetParam();
    testing::InSequence order;
    model.odometerEstimation.odometer.distance = c.startDistance;
    model.odometerEstimation.odometer.offset = 1000000; // the driver's correction is no distance driven
    const uint32_t started = startTrip();
    const uint32_t ended = feed(c.seconds, cruisingSpeed);
    model.odometerEstimation.odometer.distance = c.endDistance;

    expectState(3, TripReporting::Stopping);
    model.setPowerState(ThreeState::No);
    EXPECT_CALL(handler, onTripReport(_, _, PointAt(started), PointAt(ended), 3, _, _)).Times(c.reported ? 1 : 0);
    expectState(3, TripReporting::NoTrip);
    expire(180000);
    // Every finished trip, reported or not, becomes previousEnd.
    EXPECT_THAT(trip.previousEnd, PointAt(ended));
}

// 59 s misses the 60 s minimum; 500000 mm is exactly 500 m; 499999 mm is 499 m; 999 and 500998 mm
// give 500 - 0 = 500 m.
INSTANTIATE_TEST_SUITE_P(Boundaries, TripMinimums,
                         testing::Values(ShortTrip{"Seconds59", 59, 0, 600000, false},
                                         ShortTrip{"Seconds60Metres500", 60, 0, 500000, true},
                                         ShortTrip{"Metres499", 60, 0, 499999, false},
                                         ShortTrip{"WholeMetresOfEachReading", 60, 999, 500998, true}),
                         [](const testing::TestParamInfo<ShortTrip>& info) { return info.param.name; });

TEST_F(TripReportingTest, ATripWithoutAValidStartIsNeitherReportedNorRemembered)
{
    testing::InSequence order;
    model.setRunning(true);
    model.setDockingState(ThreeState::Yes);
    // Docked but unpowered, the vehicle moves without being ready, so no trip starts yet.
    driveOff(); // no power yet: no powered fix at all
    expectState(3, TripReporting::Driving);
    model.setPowerState(ThreeState::Yes);
    // Power then starts the trip, but no powered fix exists, so the start is invalid.
    EXPECT_THAT(trip.start, InvalidPoint());
    feed(100, cruisingSpeed);

    POI remembered;
    remembered.valid = true;
    remembered.time = 123;
    // finishTrip returns early without a valid start, so this hand-set value must survive.
    trip.previousEnd = remembered;
    expectState(3, TripReporting::Stopping);
    model.setPowerState(ThreeState::No);
    expectState(3, TripReporting::NoTrip);
    expire(180000);
    EXPECT_THAT(trip.previousEnd, PointAt(123));
}

TEST_F(TripReportingTest, ANewModeFinishesTheTripUnderTheOldOne)
{
    // Zero minimums, so that even the short cut leg is reported.
    trip.minimumDistance = 0;
    trip.minimumDuration = 0;
    testing::InSequence order;
    const uint32_t started = startTrip();
    const int32_t readySince = trip.idleStartTime;
    feed(70, cruisingSpeed);
    const uint32_t changed = feed(1, 80);

    // Driving: the trip so far is reported and the next one starts at once.
    EXPECT_CALL(handler, onTripReport(_, InvalidPoint(), PointAt(started), PointAt(changed), 3, 80, readySince));
    expectState(1, TripReporting::Driving);
    trip.setTripMode(1);
    // The repeated mode is ignored, since InSequence allows no second notification.
    trip.setTripMode(1);
    EXPECT_THAT(trip.start, PointAt(changed));
    EXPECT_EQ(trip.maxSpeed, 80);
    // Set when the first leg finished; the second leg's report carries it.
    const int32_t finished = trip.idleStartTime;

    // Stopping: finished with the state change under the old mode, then the
    // new mode is announced.
    expectState(1, TripReporting::Stopping);
    const uint32_t stopped = stop();
    // previousEnd is now the end of the first leg.
    EXPECT_CALL(handler, onTripReport(_, PointAt(changed), PointAt(changed), PointAt(stopped), 1, 80, finished));
    expectState(1, TripReporting::NoTrip);
    // NoTrip comes first under the old mode 1 from the transition, then the new mode 2 is
    // announced.
    expectState(2, TripReporting::NoTrip);
    trip.setTripMode(2);
    EXPECT_FALSE(trip.standstillStopTimer.isActive());
}

TEST_F(TripReportingTest, DisablingReportsForgetsThePreviousEnd)
{
    POI previous;
    previous.valid = true;
    trip.previousEnd = previous;
    // Enabling keeps a valid previousEnd, but disabling clears it for good.
    trip.setEnabled(true);
    EXPECT_TRUE(trip.previousEnd.valid);
    trip.setEnabled(false);
    trip.setEnabled(true);
    EXPECT_FALSE(trip.previousEnd.valid);
}

TEST_F(TripReportingTest, RunningStartsATripAndStoppingTheDaemonFinishesIt)
{
    trip.minimumDistance = 0;
    trip.minimumDuration = 0;
    testing::InSequence order;
    model.setDockingState(ThreeState::Yes);
    model.setPowerState(ThreeState::Yes);
    const uint32_t moving = driveOff();
    expectState(3, TripReporting::Driving);
    // Docked, powered and moving, but the trip starts only when running turns true.
    model.setRunning(true);
    EXPECT_THAT(trip.start, PointAt(moving));

    const uint32_t last = feed(3, cruisingSpeed);
    EXPECT_CALL(handler, onTripReport(_, _, PointAt(moving), PointAt(last), 3, _, _));
    expectState(3, TripReporting::NoTrip);
    model.setRunning(false);
    // The second false must cause nothing more.
    model.setRunning(false);
}

TEST_F(TripReportingTest, DockingAgainOutsideATripMovesTheIdleStartButStartsNoTrip)
{
    readyAndRunning();
    const int32_t readySince = trip.idleStartTime;
    io::testclock::advance(20000);
    // Standing is a movement change, so the idle start stays.
    stop(); // a movement change is no docking or power change
    EXPECT_EQ(trip.idleStartTime, readySince);
    io::testclock::advance(50000);
    model.setDockingState(ThreeState::No);
    EXPECT_EQ(trip.idleStartTime, readySince);
    io::testclock::advance(30000);
    model.setDockingState(ThreeState::Yes);
    // 100 s have passed since readySince by now.
    EXPECT_GE(trip.idleStartTime, readySince + 100);
    EXPECT_EQ(trip.state, TripReporting::NoTrip);
}

TEST_F(TripReportingTest, TheCurrentTripByState)
{
    POI start;
    POI end;
    start.valid = end.valid = true;
    start.time = end.time = 7;
    trip.getCurrentTrip(start, end);
    EXPECT_FALSE(start.valid);
    EXPECT_FALSE(end.valid);
    EXPECT_EQ(start.time, 7u) << "NoTrip writes only the valid flags";
    EXPECT_EQ(end.time, 7u);

    const uint32_t started = startTrip();
    const uint32_t now = feed(4, cruisingSpeed);
    // Set after the last fix yet still seen, because a driving trip's end is snapshotted by
    // getCurrentTrip.
    model.odometerEstimation.odometer.distance = 4200;
    trip.getCurrentTrip(start, end);
    EXPECT_THAT(start, PointAt(started));
    EXPECT_THAT(end, PointAt(now));
    EXPECT_EQ(end.odometer.distance, 4200);

    expectState(3, TripReporting::Stopping);
    const uint32_t stopped = stop();
    // Fixes while stopping leave the end where the vehicle stopped.
    feed(3, 0);
    trip.getCurrentTrip(start, end);
    EXPECT_THAT(start, PointAt(started));
    EXPECT_THAT(end, PointAt(stopped));
}

TEST_F(TripReportingTest, LongStopDelaysAreNotCutShort)
{
    trip.powerStopDelay = 5000000; // 5e9 ms: beyond 32 bits
    trip.standstillStopDelay = 4294967295u;
    startTrip();
    expectState(3, TripReporting::Stopping);
    model.setPowerState(ThreeState::No);
    stop();
    // The remaining times are the full delays less a few seconds, so nothing was cut to 32 bits.
    EXPECT_GT(trip.powerStopTimer.remaining(), 4999990000u);
    EXPECT_GT(trip.standstillStopTimer.remaining(), 4294967295u * uint64_t{1000} - 10000);
}

TEST_F(TripReportingTest, ClearingStopsTheTimersWithoutANotification)
{
    startTrip();
    expectState(3, TripReporting::Stopping);
    model.setPowerState(ThreeState::No);
    // The trip returns to its reset values, and the fixture's Times(0) checks that no notification
    // is sent.
    model.clear();
    EXPECT_EQ(trip.state, TripReporting::NoTrip);
    EXPECT_FALSE(trip.powerStopTimer.isActive());
    EXPECT_EQ(trip.tripMode, 3);
    EXPECT_EQ(trip.powerStopDelay, 180u);
    // A power timer left running would fire here and break the Times(0) expectations.
    expire(200000); // nothing left to expire
}

} // namespace
