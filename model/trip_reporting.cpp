/*
 * Cuts driving into trips with a three-state machine of NoTrip, Driving and Stopping. The model's
 * change handlers call the on… methods, and these change the state only through setState, so
 * leave() runs for the old state, then enter() runs for the new one, and every change ends with a
 * notification to the model. Leaving NoTrip snapshots the trip's start and speed, and leaving
 * Driving snapshots its end. Entering Stopping arms the two stop timers, and their expiry through
 * the event loop enters NoTrip, which reports the trip if it meets the minimums and remembers its
 * end.
 */
#include "model/trip_reporting.h"

#include "model/model.h"
#include "model/report_points.h"
#include "runtime/archive.h"
#include "runtime/clock.h"
#include "runtime/event_loop.h"

namespace application {
namespace detail {

namespace {

// Delays are configured in seconds up to 2^32 - 1; in milliseconds they need
// more than 32 bits.
uint64_t milliseconds(uint32_t seconds)
{
    // The value is widened before the multiplication: 600 s gives 600000 ms, and the largest
    // setting, 4294967295 s, gives 4294967295000 ms.
    return uint64_t{seconds} * 1000;
}

} // namespace

// Both handlers call onStopTimer, so either timer's expiry ends up in the same method; reset()
// stops both timers before the handlers are registered.
TripReporting::TripReporting(Model* model)
    : model_(model),
      powerStopHandler_(this, &TripReporting::onStopTimer, powerStopTimer),
      standstillStopHandler_(this, &TripReporting::onStopTimer, standstillStopTimer)
{
    reset();
    io::EventLoop& loop = io::EventLoop::instance();
    loop.addTimerHandler(&powerStopHandler_);
    loop.addTimerHandler(&standstillStopHandler_);
}

TripReporting::~TripReporting()
{
    io::EventLoop& loop = io::EventLoop::instance();
    // Removes the two handlers the constructor added, in reverse order.
    loop.removeTimerHandler(&standstillStopHandler_);
    loop.removeTimerHandler(&powerStopHandler_);
}

bool TripReporting::isReady() const
{
    // Only a definite Yes counts, so any other docking or power value means not ready.
    return model_->dockingState == ThreeState::Yes && model_->powerState == ThreeState::Yes;
}

bool TripReporting::canDrive() const
{
    // The movement detector reports standing, so No here means the vehicle moves.
    return isReady() && model_->movementDetector.state == ThreeState::No && model_->running;
}

POI TripReporting::snapshotNow() const
{
    // Pairs the last powered fix with the current odometer estimate.
    return snapshot(model_->lastPoweredFix, model_->odometerEstimation.odometer);
}

uint16_t TripReporting::startSpeed() const
{
    const GPSFix& fix = model_->lastPoweredFix;
    // An invalid fix starts the trip at speed 0, so the first valid fix while driving raises it.
    return fix.valid ? fix.speed : 0;
}

// leave() still sees the old state and enter() already sees the new one; calling this with the
// current state runs both anyway.
void TripReporting::setState(State next)
{
    leave(state);
    state = next;
    enter(next);
}

void TripReporting::leave(State current)
{
    switch (current) {
    case NoTrip:
        // Leaving NoTrip means a trip starts, so its start and first highest speed are taken now.
        start = snapshotNow();
        maxSpeed = startSpeed();
        break;
    case Driving:
        // The end is frozen where driving stopped, and fixes that arrive while stopping do not
        // move it.
        end = snapshotNow();
        break;
    case Stopping:
        // Both ways out of Stopping, back to Driving or on to NoTrip, stop both timers, so neither
        // can expire into the next trip.
        powerStopTimer.stop();
        standstillStopTimer.stop();
        break;
    }
}

void TripReporting::enter(State next)
{
    switch (next) {
    case NoTrip:
        // state is already NoTrip, and the report comes before the NoTrip notification below.
        finishTrip();
        break;
    case Driving:
        break;
    case Stopping:
        updateStopTimers();
        break;
    }
    // When setTripMode ends a stopping trip, tripMode still holds the old mode here.
    model_->notifyTripStateChanged(tripMode, next);
}

void TripReporting::updateStopTimers()
{
    // Outside Stopping this only makes sure both timers are off.
    if (state != Stopping) {
        powerStopTimer.stop();
        standstillStopTimer.stop();
        return;
    }
    // A running timer is left alone, so that its delay counts from the first
    // moment of its cause.
    if (!powerStopTimer.isActive()) {
        // Either input being a definite No starts the power timer; an unknown value neither starts
        // it nor stops a running one, and only full readiness stops it.
        if (model_->powerState == ThreeState::No || model_->dockingState == ThreeState::No)
            powerStopTimer.start(milliseconds(powerStopDelay));
    } else if (isReady()) {
        powerStopTimer.stop();
    }
    // Yes from the detector means standing.
    const ThreeState standing = model_->movementDetector.state;
    if (!standstillStopTimer.isActive()) {
        if (standing == ThreeState::Yes)
            standstillStopTimer.start(milliseconds(standstillStopDelay));
    } else if (standing == ThreeState::No) {
        standstillStopTimer.stop();
    }
}

void TripReporting::finishTrip()
{
    // Without a valid start and end, nothing is reported and previousEnd and idleStartTime keep
    // their values.
    if (!start.valid || !end.valid)
        return;
    // The distance driven counts the GPS part of the odometer only, in whole
    // metres of each reading.
    const int64_t metres = end.odometer.distance / 1000 - start.odometer.distance / 1000;
    // Each reading is truncated separately: 999 mm and 500998 mm give 500 - 0 = 500 m, which
    // passes the default 500 m minimum.
    if (enabled && lastsAtLeast(secondsBetween(start.time, end.time), minimumDuration) &&
        metres >= int64_t{minimumDistance})
        model_->notifyTripReport(previousEnd, start, end, tripMode, maxSpeed, idleStartTime);
    // Runs whether the trip was reported or not: its end becomes the next report's previous end,
    // and idle time counts from now.
    previousEnd = end;
    idleStartTime = static_cast<int32_t>(io::nowSeconds());
}

void TripReporting::onReadinessInput(bool dockingOrPower)
{
    // Only docking or power changes move the idle start, and only when both are Yes afterwards.
    if (dockingOrPower && isReady())
        idleStartTime = static_cast<int32_t>(io::nowSeconds());
    // Any of the inputs may complete the driving condition; from Stopping this resumes the same
    // trip.
    if (canDrive())
        setState(Driving);
}

void TripReporting::onMovementChanged(ThreeState movement)
{
    switch (state) {
    case Driving:
        // The detector turning to standing starts the grace period.
        if (movement == ThreeState::Yes)
            setState(Stopping);
        break;
    case Stopping:
        // The timers follow the new input first; if the vehicle can drive again, the trip resumes
        // and leaving Stopping stops both timers.
        updateStopTimers();
        onReadinessInput(false);
        break;
    case NoTrip:
        onReadinessInput(false);
        break;
    }
}

void TripReporting::onDockingChanged(ThreeState docking)
{
    switch (state) {
    case Driving:
        // Only a definite No pauses the trip, so an unknown value leaves it driving.
        if (docking == ThreeState::No)
            setState(Stopping);
        break;
    case Stopping:
        updateStopTimers();
        onReadinessInput(true);
        break;
    case NoTrip:
        onReadinessInput(true);
        break;
    }
}

void TripReporting::onPowerChanged(ThreeState power)
{
    // Docking and power end and resume a trip alike.
    onDockingChanged(power);
}

void TripReporting::onRunningChanged(bool running)
{
    // Stopping the daemon ends any trip at once through finishTrip; a repeated false changes
    // nothing.
    if (!running) {
        if (state != NoTrip)
            setState(NoTrip);
        return;
    }
    // Running again may resume a stopping trip or start a new one from NoTrip.
    if (state != Driving && canDrive())
        setState(Driving);
}

void TripReporting::onGPSFix(const GPSFix& fix)
{
    // Only valid fixes received while driving count, so fixes during a stop never raise the
    // highest speed.
    if (state == Driving && fix.valid && fix.speed > maxSpeed)
        maxSpeed = fix.speed;
}

void TripReporting::onStopTimer()
{
    // Ignores an expiry that arrives after the state has left Stopping.
    if (state == Stopping)
        setState(NoTrip);
}

void TripReporting::setEnabled(bool value)
{
    enabled = value;
    // previousEnd stays valid only while enabled, and enabling again does not restore it.
    previousEnd.valid = previousEnd.valid && value;
}

void TripReporting::setTripMode(int32_t mode)
{
    // The same mode causes no notification at all.
    if (mode == tripMode)
        return;
    if (state == Driving) {
        // The trip so far is cut now and finished under the old mode, then a new trip starts from
        // a fresh snapshot; the state stays Driving, so no transition runs.
        end = snapshotNow();
        finishTrip();
        start = snapshotNow();
        maxSpeed = startSpeed();
    } else if (state == Stopping) {
        // The NoTrip transition finishes the trip and notifies under the old mode.
        setState(NoTrip);
    }
    tripMode = mode;
    // Sent in every case, with the new mode and the resulting state.
    model_->notifyTripStateChanged(mode, state);
}

void TripReporting::getCurrentTrip(POI& startOut, POI& endOut) const
{
    switch (state) {
    case Driving:
        startOut = start;
        // A driving trip has no end yet, so a snapshot taken now stands in for it.
        endOut = snapshotNow();
        break;
    case Stopping:
        startOut = start;
        endOut = end;
        break;
    case NoTrip:
        // Only the flags are written; the other fields of the outputs keep their values.
        startOut.valid = false;
        endOut.valid = false;
        break;
    }
}

void TripReporting::reset()
{
    powerStopTimer.stop();
    standstillStopTimer.stop();
    state = NoTrip;
    tripMode = 3;
    start.clear();
    end.clear();
    previousEnd.clear();
    idleStartTime = notDetermined;
    enabled = false;
    minimumDistance = 500;
    minimumDuration = 60;
    powerStopDelay = 180;
    standstillStopDelay = 600;
}

void TripReporting::save(szn::AOutputArchive& archive) const
{
    // load reads the same fields in the same order; state, the trip points, the idle start and the
    // timers are not stored.
    archive.writeInt32(tripMode);
    archive.save(previousEnd);
    archive.writeBool(enabled);
    archive.writeUInt32(minimumDistance);
    archive.writeUInt32(minimumDuration);
    archive.writeUInt32(powerStopDelay);
    archive.writeUInt32(standstillStopDelay);
}

void TripReporting::load(szn::AInputArchive& archive)
{
    // The trip state, points and timers stay as they were before loading.
    tripMode = archive.readInt32();
    archive.load(previousEnd);
    enabled = archive.readBool();
    minimumDistance = archive.readUInt32();
    minimumDuration = archive.readUInt32();
    powerStopDelay = archive.readUInt32();
    standstillStopDelay = archive.readUInt32();
}

} // namespace detail
} // namespace application
