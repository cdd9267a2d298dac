#pragma once

#include <cstdint>

namespace szn {
class AOutputArchive;
class AInputArchive;
}

namespace application {

// A position in microdegrees (1/1000000 degree), north and east positive.
// (0, 0) is the null position: no position known.
struct Position {
    int32_t latitude = 0;
    int32_t longitude = 0;

    void set(int32_t newLatitude, int32_t newLongitude)
    {
        latitude = newLatitude;
        longitude = newLongitude;
    }
    void clear() { set(0, 0); }
    bool isNull() const { return latitude == 0 && longitude == 0; }

    // Square metres on a flat projection around this position: only this
    // position's latitude scales the longitude difference, so the result
    // depends on which position comes first.
    double squaredDistance(const Position& other) const;
    // Metres: the square root of squaredDistance.
    double distance(const Position& other) const;

    bool operator==(const Position& other) const
    {
        return latitude == other.latitude && longitude == other.longitude;
    }
    bool operator!=(const Position& other) const { return !(*this == other); }

    // Archive form: latitude and longitude, 4 bytes each.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace application
