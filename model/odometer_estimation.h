#pragma once
// The odometer estimated from the fixes taken while the device is docked and
// powered, calibrated against the values the driver enters.

#include "model/gps_fix.h"
#include "model/odometer.h"
#include "model/three_state.h"
#include "runtime/archive.h"

#include <cstdint>

namespace application {
namespace detail {

// What a step of `metres` from the last accepted fix is: up to 50 m noise
// around a standing vehicle, adding nothing until it grows beyond that;
// beyond 20000 m an outlier; in between counted.
enum class OdometerStep { Noise, Counted, Outlier };
OdometerStep odometerStep(double metres);

// The millimetres added for a counted step of `metres`.
int64_t odometerIncrement(double metres, double correctionFactor);
// The factor after the driver entered `value` mm with the GPS distance at
// `gpsDistance` mm, `reference` being the odometer right after the previous
// entry: it moves by at most 0.05 toward the driver's ratio, and only when the
// driver and the GPS both saw at least 20 km and agree within 20 %.
double recalibratedFactor(double correctionFactor, int64_t value, int64_t gpsDistance,
                          const Odometer& reference);
// A stored factor the estimation can use: finite and within the range that
// calibration can reach.
bool isUsableCorrectionFactor(double factor);

// Owner gives the docking and power states (dockingState, powerState) and is
// told of every change through notifyOdometerChanged(const Odometer&).
template <class Owner>
class OdometerEstimation {
public:
    explicit OdometerEstimation(Owner* model) : model_(model) {}

    Odometer odometer;
    uint8_t rejectionCount = 0; // consecutive fixes rejected since the last accepted one
    GPSFix lastFix;             // where the next step is measured from
    double correctionFactor = 1.0;
    bool referenceValid = false; // the reference below may be used for calibration
    Odometer reference;          // the odometer right after the driver last set it

    void onGPSFix(const GPSFix& fix)
    {
        if (!fix.valid || model_->powerState != ThreeState::Yes || model_->dockingState != ThreeState::Yes)
            return;
        if (!lastFix.valid) {
            resynchronise(fix);
            return;
        }
        // A clock that did not advance gives no usable step.
        if (static_cast<int32_t>(lastFix.time) >= static_cast<int32_t>(fix.time)) {
            reject(fix);
            return;
        }
        const double metres = lastFix.position.distance(fix.position);
        const OdometerStep step = odometerStep(metres);
        if (step == OdometerStep::Outlier) {
            reject(fix);
            return;
        }
        rejectionCount = 0;
        if (step == OdometerStep::Noise)
            return;
        odometer.distance = wrappingAdd(odometer.distance, odometerIncrement(metres, correctionFactor));
        lastFix = fix;
        model_->notifyOdometerChanged(odometer);
    }

    // The driver's odometer value in millimetres.
    void setOdometer(int64_t value)
    {
        const int64_t gpsDistance = odometer.distance;
        odometer.offset = wrappingSubtract(value, gpsDistance);
        if (referenceValid)
            correctionFactor = recalibratedFactor(correctionFactor, value, gpsDistance, reference);
        reference = odometer;
        referenceValid = true;
        model_->notifyOdometerChanged(odometer);
    }

    void reset()
    {
        odometer = Odometer();
        rejectionCount = 0;
        lastFix.reset();
        correctionFactor = 1.0;
        referenceValid = false;
        reference = Odometer();
    }

    // Archive form: odometer, rejectionCount (1 byte), lastFix, correction
    // factor (8 bytes, IEEE 754), referenceValid (1 byte), reference; the
    // records through the archive with their headers on first use.
    static constexpr uint8_t archiveVersion = 1;

    void save(szn::AOutputArchive& archive) const
    {
        archive.save(odometer);
        archive.writeUInt8(rejectionCount);
        archive.save(lastFix);
        archive.writeDouble(correctionFactor);
        archive.writeBool(referenceValid);
        archive.save(reference);
    }

    // A damaged factor would scale every later step out of range: it is
    // replaced by 1.0 and the calibration starts again from the next entry.
    void load(szn::AInputArchive& archive)
    {
        archive.load(odometer);
        rejectionCount = archive.readUInt8();
        archive.load(lastFix);
        correctionFactor = archive.readDouble();
        const bool usable = isUsableCorrectionFactor(correctionFactor);
        if (!usable)
            correctionFactor = 1.0;
        referenceValid = archive.readBool() && usable;
        archive.load(reference);
    }

private:
    // Ten rejections in a row: the estimation starts again from this fix.
    void reject(const GPSFix& fix)
    {
        if (rejectionCount < 9)
            ++rejectionCount;
        else
            resynchronise(fix);
    }

    void resynchronise(const GPSFix& fix)
    {
        lastFix = fix;
        referenceValid = false;
        rejectionCount = 0;
    }

    Owner* model_;
};

} // namespace detail
} // namespace application
