#pragma once

#include "model/gps_fix.h"
#include "model/ring_buffer.h"

#include <cstdint>

namespace application {
namespace detail {

// Keeps `window` holding the latest consecutive valid fixes, at most `length`
// of them. An invalid fix, a gap of more than 3 s or a clock going back
// empties the window without adding the fix; the next valid fix starts it
// anew.
void updateFixWindow(ring_buffer<GPSFix>& window, const GPSFix& fix, uint32_t length);

} // namespace detail
} // namespace application
