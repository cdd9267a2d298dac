/*
 * Holds the daemon's state and routes inputs to its detectors and reporters. Each reporter gets
 * the model pointer at construction and calls back into the notify methods. Those pass each report
 * to the handler through deliver, which swallows anything the handler throws. clear restores the
 * starting values and resets the reporters. Fixes and changes of docking, power and running first
 * update the stored fixes or states, then tell the affected reporters in a fixed order.
 */
#include "model/model.h"

namespace application {

Model::Model()
    : odometerEstimation(this),
      movementDetector(this),
      standstillReporting(this),
      overspeedDetector(this),
      overspeedReporting(this),
      tripReporting(this),
      powerReporting(this),
      etaReporting(this)
{
    // Starting values come from clear, the same path a later reset takes.
    clear();
}

void Model::clear()
{
    outgoingMessageNumber = 0;
    receivedMessageNumbers.clear();
    deviceId.clear();
    activated = false;
    simId.clear();
    lup = 0;
    serverAddresses.clear();
    preferredOperators.clear();
    cyclicUpdateIntervalHome = 0;
    cyclicUpdateIntervalOther = 0;
    // The five stored fixes return to GPSFix's defaults.
    for (GPSFix* fix : {&currentFix, &lastValidFix, &lastDockedFix, &lastPoweredFix, &lastDockedPoweredFix})
        fix->reset();
    odometerEstimation.reset();
    movementDetector.reset();
    standstillReporting.reset();
    overspeedDetector.reset();
    overspeedReporting.reset();
    tripReporting.reset();
    logbookEnabled = false;
    powerReporting.reset();
    generator = Generator();
    orders.clear();
    orderStatuses.clear();
    textMessages.clear();
    statuses.clear();
    etaReporting.reset();
    timeKeeping.clear();
    workingTimeEnabled = false;
    tripMode2Allowed = false;
    privacyModeEnabled = false;
    askDriverId = false;
    tripModeFollowsWorkingTime = false;
    dockingState = ThreeState::Unknown;
    powerState = ThreeState::Unknown;
    running = false;
}

void Model::onGPSFix(const GPSFix& fix)
{
    // currentFix takes any fix; the other fixes only take valid ones, filed under the docking and
    // power states at arrival. For example, docking Yes and power Unknown update lastValidFix and
    // lastDockedFix only.
    currentFix = fix;
    if (fix.valid) {
        lastValidFix = fix;
        const bool docked = dockingState == ThreeState::Yes;
        const bool powered = powerState == ThreeState::Yes;
        if (docked)
            lastDockedFix = fix;
        if (powered)
            lastPoweredFix = fix;
        if (docked && powered)
            lastDockedPoweredFix = fix;
    }
    // Every fix, invalid ones too, reaches these five in this order after the stored fixes are
    // updated.
    odometerEstimation.onGPSFix(fix);
    movementDetector.onGPSFix(fix);
    overspeedDetector.onGPSFix(fix);
    overspeedReporting.onGPSFix(fix);
    tripReporting.onGPSFix(fix);
}

void Model::setDockingState(ThreeState state)
{
    // An unchanged state triggers no reporter updates.
    if (state == dockingState)
        return;
    dockingState = state;
    standstillReporting.update();
    overspeedReporting.update();
    tripReporting.onDockingChanged(state);
}

void Model::setPowerState(ThreeState state)
{
    if (state == powerState)
        return;
    powerState = state;
    powerReporting.update();
    standstillReporting.update();
    overspeedReporting.update();
    tripReporting.onPowerChanged(state);
}

// Unlike the docking and power setters, repeating the same value still updates the reporters.
void Model::setRunning(bool value)
{
    running = value;
    powerReporting.update();
    standstillReporting.update();
    overspeedReporting.update();
    tripReporting.onRunningChanged(value);
}

ThreeState Model::getPrivacyState() const
{
    // With privacy mode off, the state is Unknown whatever the other settings.
    if (!privacyModeEnabled)
        return ThreeState::Unknown;
    bool isPrivate;
    // With working time enabled, privacy follows the time keeping state. Otherwise only trip mode
    // 1 with the logbook enabled counts as private.
    if (workingTimeEnabled)
        isPrivate = timeKeeping.state != TimeKeeping::Working;
    else
        isPrivate = logbookEnabled && tripReporting.tripMode == 1;
    return isPrivate ? ThreeState::Yes : ThreeState::No;
}

void Model::onMovementChanged(ThreeState state)
{
    standstillReporting.update();
    tripReporting.onMovementChanged(state);
}

void Model::onSpeedingChanged(ThreeState /*state*/)
{
    overspeedReporting.update();
}

template <class Report>
void Model::deliver(Report report) const
{
    // Without a handler, reports are dropped.
    if (handler_ == nullptr)
        return;
    // A faulty handler must not break the input that caused the report: the
    // reporter has already changed its state and goes on from there.
    try {
        report(*handler_);
    } catch (...) {
    }
}

void Model::notifyOdometerChanged(const Odometer& odometer) const
{
    // The lambda captures by reference; deliver calls it before returning, so the references stay
    // valid.
    deliver([&](IModelHandler& handler) { handler.onOdometerChanged(*this, odometer); });
}

void Model::notifyStandstillReport(const POI& start, int32_t duration) const
{
    deliver([&](IModelHandler& handler) { handler.onStandstillReport(*this, start, duration); });
}

void Model::notifyOverspeedReport(const POI& start, const POI& end, uint16_t maxSpeed, uint16_t speedLimit) const
{
    deliver([&](IModelHandler& handler) { handler.onOverspeedReport(*this, start, end, maxSpeed, speedLimit); });
}

void Model::notifyTripStateChanged(int32_t tripMode, int32_t tripState) const
{
    deliver([&](IModelHandler& handler) { handler.onTripStateChanged(*this, tripMode, tripState); });
}

void Model::notifyTripReport(const POI& previousEnd, const POI& start, const POI& end, int32_t tripMode,
                             uint16_t maxSpeed, int32_t idleStartTime) const
{
    deliver([&](IModelHandler& handler) {
        handler.onTripReport(*this, previousEnd, start, end, tripMode, maxSpeed, idleStartTime);
    });
}

void Model::notifyPowerReport(bool on, int32_t previousDuration) const
{
    deliver([&](IModelHandler& handler) { handler.onPowerReport(*this, on, previousDuration); });
}

void Model::notifyETAStateChanged(bool tracking, uint32_t orderId) const
{
    // Unlike the other reports, this handler call is not passed the model.
    deliver([&](IModelHandler& handler) { handler.onETAStateChanged(tracking, orderId); });
}

} // namespace application
