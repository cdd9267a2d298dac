#include "model/position.h"

#include "runtime/archive.h"

#include <cmath>

namespace application {

namespace {
constexpr double pi = 3.141592653589793;
// Metres per microdegree of longitude on the equator: 2 x pi x 6371000 / 360000000.
constexpr double metresPerMicrodegreeLongitude = 0.11119492664455873;
constexpr double metresPerMicrodegreeLatitude = 0.111226;

// Coordinates come from the UI and from stored files; the difference of two
// arbitrary 32-bit values needs 33 bits.
double difference(int32_t a, int32_t b)
{
    return static_cast<double>(int64_t{a} - int64_t{b});
}
} // namespace

double Position::squaredDistance(const Position& other) const
{
    // The order of the operations is part of the result: boundaries such as
    // 400 square metres must fall the same way on every build.
    const double angle = (latitude / 360000000.0 * 2) * pi;
    const double dx = (std::cos(angle) * metresPerMicrodegreeLongitude) * difference(longitude, other.longitude);
    const double dy = metresPerMicrodegreeLatitude * difference(latitude, other.latitude);
    return dx * dx + dy * dy;
}

double Position::distance(const Position& other) const
{
    return std::sqrt(squaredDistance(other));
}

void Position::save(szn::AOutputArchive& archive) const
{
    archive.writeInt32(latitude);
    archive.writeInt32(longitude);
}

void Position::load(szn::AInputArchive& archive)
{
    latitude = archive.readInt32();
    longitude = archive.readInt32();
}

} // namespace application
