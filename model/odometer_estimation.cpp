/*
 * Supplies the arithmetic behind the odometer estimation: classifying a step by length, turning a
 * counted step into millimetres, moving the correction factor toward the driver's entries, and
 * checking a stored factor.
 */
#include "model/odometer_estimation.h"

#include <cmath>

namespace application {
namespace detail {

namespace {
constexpr double noiseUpTo = 50.0;      // metres
constexpr double countedUpTo = 20000.0; // metres
// Longer steps are scaled up: the straight line between two distant fixes
// cuts the road's corners.
constexpr double plainUpTo = 500.0; // metres
constexpr double longStepFactor = 1.2;
// Metres both the driver and the GPS must have seen for a calibration.
constexpr double minimumDelta = 20000.0;
constexpr double maximumDelta = 1000000000.0;
constexpr double lowestFactor = 0.8;
constexpr double highestFactor = 1.2;
constexpr double largestStep = 0.05;

bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}
} // namespace

OdometerStep odometerStep(double metres)
{
    if (metres > countedUpTo)
        return OdometerStep::Outlier;
    // Each limit belongs to the range below it: exactly 50 m is noise, and exactly 20000 m is
    // still counted.
    return metres <= noiseUpTo ? OdometerStep::Noise : OdometerStep::Counted;
}

int64_t odometerIncrement(double metres, double correctionFactor)
{
    const double millimetres = metres * 1000.0;
    // The 1.2 scales the whole step once it exceeds 500 m: 500 m adds 500000 mm, while just above
    // that adds 600000.
    const double scaled = metres <= plainUpTo ? millimetres : millimetres * longStepFactor;
    return static_cast<int64_t>(std::round(scaled * correctionFactor));
}

double recalibratedFactor(double correctionFactor, int64_t value, int64_t gpsDistance,
                          const Odometer& reference)
{
    // Reference distance plus offset is the driver's previous value. For example, reference (3 km,
    // 97 km) and a new 130 km give 30000 m against a gpsDelta of 25000 m; the ratio of 1.2 is then
    // clamped to a step of 0.05.
    const double userDelta = value / 1000.0 - wrappingAdd(reference.distance, reference.offset) / 1000.0;
    const double gpsDelta = gpsDistance / 1000.0 - reference.distance / 1000.0;
    if (!within(userDelta, minimumDelta, maximumDelta) || !within(gpsDelta, minimumDelta, maximumDelta))
        return correctionFactor;
    const double ratio = userDelta / gpsDelta;
    if (!within(ratio, lowestFactor, highestFactor))
        return correctionFactor;
    double step = ratio - correctionFactor;
    if (step > largestStep)
        step = largestStep;
    else if (step < -largestStep)
        step = -largestStep;
    return correctionFactor + step;
}

bool isUsableCorrectionFactor(double factor)
{
    return std::isfinite(factor) && within(factor, lowestFactor, highestFactor);
}

} // namespace detail
} // namespace application
