#pragma once

#include "model/gps_fix.h"
#include "model/odometer.h"
#include "model/point_of_interest.h"

namespace application {
namespace detail {

// A report's start or end point: one of the model's stored fixes together
// with the odometer as it stands at this moment.
inline POI snapshot(const GPSFix& fix, const Odometer& odometer)
{
    POI point;
    point.valid = fix.valid;
    point.position = fix.position;
    point.time = fix.time;
    point.odometer = odometer;
    return point;
}

// end - start in signed 32-bit seconds, as the reports measure durations, so
// that a clock stepping back gives a negative duration instead of a huge one.
inline int32_t secondsBetween(uint32_t start, uint32_t end)
{
    return static_cast<int32_t>(end - start);
}

// A measured duration against a configured minimum, both as signed 32-bit
// numbers: the server sets the minimum as a signed value, and a negative one
// (-1) asks for every report, however short.
inline bool lastsAtLeast(int32_t duration, uint32_t minimum)
{
    return duration >= static_cast<int32_t>(minimum);
}

} // namespace detail
} // namespace application
