/*
 * Pins squaredDistance to exact values, including the asymmetry that comes from using only the
 * first position's latitude, and differences across the full 32-bit range. It then checks
 * distance, the null position and the archive bytes.
 */
#include "model/position.h"

#include "model/archive_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using application::Position;
using testing_archive::hexBytes;

// The extremes give coordinate differences that need 33 bits.
constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();

Position at(int32_t latitude, int32_t longitude)
{
    Position p;
    p.set(latitude, longitude);
    return p;
}

struct DistanceCase {
    const char* name;
    Position from;
    Position to;
    double squaredMetres;
};

TEST(Position, SquaredDistance)
{
    // Latitude only: 1000 microdegrees times 0.111226 gives 111.226 m, and its square is
    // 12371.223076. At 45 degrees north the cosine squared is one half, so the equator's 12364.31
    // becomes 6182.16.
    const DistanceCase cases[] = {
        {"latitude only", at(48000000, 11000000), at(48001000, 11000000), 12371.223076},
        {"longitude on the equator", at(0, 0), at(0, 1000), 12364.311711488795},
        // Only the first position's latitude scales the longitude difference.
        {"longitude at 45 degrees north", at(45000000, 1000), at(45000000, 0), 6182.155855744398},
        {"longitude a little further north", at(45001000, 1000), at(45001000, 0), 6181.940057795334},
        // Differences of 33 bits, taken without overflow.
        {"latitudes at both ends of the range", at(int32Max, 0), at(int32Min, 0), 2.2820878585547386e+17},
        {"longitudes at both ends on the equator", at(0, int32Max), at(0, int32Min), 2.2808129368319494e+17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so a change in the order of
        // operations can show here.
        EXPECT_DOUBLE_EQ(c.from.squaredDistance(c.to), c.squaredMetres);
    }
}

TEST(Position, DistanceIsTheRootOfTheSquaredDistance)
{
    EXPECT_DOUBLE_EQ(at(0, 0).distance(at(1000, 0)), 111.226);
    EXPECT_DOUBLE_EQ(at(0, 0).distance(at(0, 1000)), 111.19492664455872);
    // Identical positions give exactly zero.
    EXPECT_EQ(at(5, 5).distance(at(5, 5)), 0.0);
}

TEST(Position, NullOnlyWhenBothCoordinatesAreZero)
{
    EXPECT_TRUE(Position().isNull());
    EXPECT_FALSE(at(0, 1).isNull());
    EXPECT_FALSE(at(1, 0).isNull());
    Position p = at(3, 4);
    p.clear();
    EXPECT_TRUE(p.isNull());
    // Equality compares each coordinate in its place, so swapping them gives another position.
    EXPECT_NE(at(3, 4), at(4, 3));
}

TEST(Position, ArchiveForm)
{
    const auto bytes = hexBytes("01 00  40 42 0f 00  fe ff ff ff");
    EXPECT_EQ(testing_archive::savedBytes(at(1000000, -2)), bytes);

    testing_archive::MemoryInput in(bytes);
    Position loaded;
    in.archive.load(loaded);
    EXPECT_EQ(loaded, at(1000000, -2));
    // Nothing may follow the two coordinates.
    EXPECT_TRUE(in.atEnd());
}

} // namespace
