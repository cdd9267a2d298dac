#pragma once

#include <cstdint>

namespace application {

// A state that may not be known yet: docking, power, movement (Yes = standing
// still), speeding and privacy.
enum class ThreeState : int32_t {
    No = 0,
    Yes = 1,
    Unknown = 2,
};

} // namespace application
