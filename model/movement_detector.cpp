#include "model/movement_detector.h"

#include <algorithm>
#include <cstddef>

namespace application {
namespace detail {

namespace {
// Of the 16 fixes, a settled state changes on 14; from Unknown the first
// decision is taken on 8.
constexpr std::ptrdiff_t settledCount = 14;
constexpr std::ptrdiff_t unknownCount = 8;

constexpr uint16_t standingSpeed = 2;     // at most
constexpr uint16_t leavingSpeed = 9;      // above
constexpr uint16_t unknownMovingSpeed = 6; // above
constexpr double standingArea = 400.0;    // square metres: within 20 m of the newest fix
constexpr double leftArea = 3600.0;       // square metres: at least 60 m from the anchor

template <class Predicate>
std::ptrdiff_t countFixes(const ring_buffer<GPSFix>& window, Predicate predicate)
{
    return std::count_if(window.begin(), window.end(), predicate);
}
} // namespace

ThreeState nextMovementState(const ring_buffer<GPSFix>& window, ThreeState state, const Position& anchor)
{
    const Position& newest = window.back().position;
    switch (state) {
    case ThreeState::No: {
        const bool slow = countFixes(window, [](const GPSFix& f) { return f.speed <= standingSpeed; }) >= settledCount;
        const bool close = countFixes(window, [&](const GPSFix& f) {
                               return newest.squaredDistance(f.position) <= standingArea;
                           }) >= settledCount;
        return slow && close ? ThreeState::Yes : ThreeState::No;
    }
    case ThreeState::Yes: {
        const bool fast = countFixes(window, [](const GPSFix& f) { return f.speed > leavingSpeed; }) >= settledCount;
        const bool away = countFixes(window, [&](const GPSFix& f) {
                              return anchor.squaredDistance(f.position) >= leftArea;
                          }) >= settledCount;
        return fast || away ? ThreeState::No : ThreeState::Yes;
    }
    default:
        return countFixes(window, [](const GPSFix& f) { return f.speed > unknownMovingSpeed; }) >= unknownCount
                   ? ThreeState::No
                   : ThreeState::Yes;
    }
}

} // namespace detail
} // namespace application
