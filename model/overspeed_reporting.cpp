/*
 * Tracks one overspeed episode from the model's docking, power, speeding and running inputs.
 * update starts an episode only when all three states are Yes and the model runs, and ends it when
 * one is No or the model stops. The start and end points are snapshots of lastDockedPoweredFix,
 * and onGPSFix raises the episode's maximum speed in between.
 */
#include "model/overspeed_reporting.h"

#include "model/model.h"
#include "model/report_points.h"
#include "runtime/archive.h"

namespace application {
namespace detail {

void OverspeedReporting::update()
{
    const Model& model = *model_;
    const ThreeState docking = model.dockingState;
    const ThreeState power = model.powerState;
    const ThreeState speeding = model.overspeedDetector.state;
    const GPSFix& fix = model.lastDockedPoweredFix;

    if (!active) {
        if (docking == ThreeState::Yes && power == ThreeState::Yes && speeding == ThreeState::Yes && model.running) {
            active = true;
            start = snapshot(fix, model.odometerEstimation.odometer);
            // An invalid fix starts the maximum at 0; later valid fixes raise it.
            maxSpeed = fix.valid ? fix.speed : 0;
            speedLimit = model.overspeedDetector.speedLimit;
        }
        // An episode that begins in this call is never ended in the same call.
        return;
    }
    if (docking != ThreeState::No && power != ThreeState::No && speeding != ThreeState::No && model.running)
        return;
    active = false;
    end = snapshot(fix, model.odometerEstimation.odometer);
    // With the default of 60 s, a 59 s episode ends unreported and a 60 s one is reported, as the
    // tests show.
    if (enabled && start.valid && end.valid && lastsAtLeast(secondsBetween(start.time, end.time), minimumDuration))
        model.notifyOverspeedReport(start, end, maxSpeed, speedLimit);
}

void OverspeedReporting::onGPSFix(const GPSFix& fix)
{
    if (active && fix.valid && fix.speed > maxSpeed)
        maxSpeed = fix.speed;
}

void OverspeedReporting::save(szn::AOutputArchive& archive) const
{
    // load reads these fields in the same order; active, start, end and speedLimit are not stored.
    archive.writeBool(enabled);
    archive.writeUInt32(minimumDuration);
    archive.writeUInt16(maxSpeed);
}

void OverspeedReporting::load(szn::AInputArchive& archive)
{
    enabled = archive.readBool();
    minimumDuration = archive.readUInt32();
    maxSpeed = archive.readUInt16();
}

} // namespace detail
} // namespace application
