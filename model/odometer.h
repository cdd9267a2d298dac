#pragma once

#include <cstdint>

namespace szn {
class AOutputArchive;
class AInputArchive;
}

namespace application {

// The odometer: the distance accumulated from GPS fixes plus the correction
// that makes it read what the driver last entered, both in millimetres.
struct Odometer {
    int64_t distance = 0;
    int64_t offset = 0;

    // The reading in whole metres, truncated toward zero, as the UI and the
    // fleet server are shown it.
    int64_t metres() const;

    // Archive form: distance and offset, 8 bytes each.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

// Two's complement sums of odometer values: a damaged file may hold any
// values, and they must not make the arithmetic undefined.
int64_t wrappingAdd(int64_t a, int64_t b);
int64_t wrappingSubtract(int64_t a, int64_t b);

} // namespace application
