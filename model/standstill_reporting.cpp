/*
 * Tracks a standstill from the first call that finds the device undocked, unpowered or standing,
 * until one finds it docked, powered and known to drive. It then reports the standstill through
 * the model if enabled, both fixes are valid, the fixes are close enough and the standstill lasted
 * long enough. save and load keep state and settings in one order.
 */
#include "model/standstill_reporting.h"

#include "model/model.h"
#include "model/report_points.h"
#include "runtime/archive.h"

namespace application {
namespace detail {

void StandstillReporting::update()
{
    const Model& model = *model_;
    const ThreeState docking = model.dockingState;
    const ThreeState power = model.powerState;
    const ThreeState standing = model.movementDetector.state;
    const GPSFix& fix = model.lastDockedPoweredFix;

    if (!active) {
        if (docking == ThreeState::No || power == ThreeState::No || standing == ThreeState::Yes) {
            active = true;
            start = snapshot(fix, model.odometerEstimation.odometer);
        }
        // A call that starts a standstill never also ends it.
        return;
    }
    // Only a vehicle known to drive, docked and powered, ends a standstill.
    if (docking != ThreeState::Yes || power != ThreeState::Yes || standing != ThreeState::No)
        return;
    // Cleared before the checks, so a standstill that goes unreported is still over.
    active = false;
    if (!enabled || !start.valid || !fix.valid)
        return;
    // Inclusive: 1000 microdegrees apart, about 111.226 m, a limit of 112 reports and 111 does
    // not.
    if (start.position.distance(fix.position) > static_cast<double>(maximumDistance))
        return;
    const int32_t duration = secondsBetween(start.time, fix.time);
    if (lastsAtLeast(duration, minimumDuration))
        model.notifyStandstillReport(start, duration);
}

void StandstillReporting::save(szn::AOutputArchive& archive) const
{
    archive.writeBool(active);
    archive.save(start);
    archive.writeBool(enabled);
    archive.writeUInt32(minimumDuration);
    archive.writeUInt32(maximumDistance);
}

void StandstillReporting::load(szn::AInputArchive& archive)
{
    active = archive.readBool();
    archive.load(start);
    enabled = archive.readBool();
    minimumDuration = archive.readUInt32();
    maximumDistance = archive.readUInt32();
}

} // namespace detail
} // namespace application
