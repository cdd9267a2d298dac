#include "model/fix_window.h"

namespace application {
namespace detail {

namespace {
constexpr int64_t largestGapSeconds = 3;
}

void updateFixWindow(ring_buffer<GPSFix>& window, const GPSFix& fix, uint32_t length)
{
    if (!fix.valid) {
        window.clear();
        return;
    }
    if (!window.empty()) {
        // Times compare as signed 32-bit seconds; the difference of two of
        // them needs 33 bits.
        const int64_t step = int64_t{static_cast<int32_t>(fix.time)} - static_cast<int32_t>(window.back().time);
        if (step < 0 || step > largestGapSeconds) {
            window.clear();
            return;
        }
    }
    while (window.size() > length - 1)
        window.popFront();
    window.pushBack(fix);
}

} // namespace detail
} // namespace application
