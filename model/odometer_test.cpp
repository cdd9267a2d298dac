/*
 * Checks that Odometer::metres adds distance and offset and divides by 1000 with truncation toward
 * zero, and that its archive form is a two-byte header followed by both fields as eight
 * little-endian bytes, which loads back to the same values and uses up every byte.
 */
#include "model/odometer.h"

#include "model/archive_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using application::Odometer;
using testing_archive::hexBytes;

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

TEST(Odometer, ReadsInWholeMetresTruncatedTowardZero)
{
    // Each case traced: 1500 + 600 = 2100 gives 2; 0 - 1999 gives -1 rather than -2; int64Max + 1
    // wraps to int64Min before the division.
    const struct {
        int64_t distance;
        int64_t offset;
        int64_t metres;
    } cases[] = {
        {0, 0, 0},
        {1999, 0, 1},
        {1500, 600, 2},
        {0, -1999, -1},
        {5000, -7500, -2},
        {123456789012, 1000, 123456790},
        // Values from a damaged file wrap instead of overflowing.
        {int64Max, 1, int64Min / 1000},
    };
    for (const auto& c : cases) {
        Odometer odometer;
        odometer.distance = c.distance;
        odometer.offset = c.offset;
        EXPECT_EQ(odometer.metres(), c.metres) << c.distance << " + " << c.offset;
    }
}

TEST(Odometer, ArchiveForm)
{
    Odometer odometer;
    odometer.distance = 0x0102030405060708;
    odometer.offset = -2;
    const auto bytes = hexBytes("01 00  0807060504030201  feffffffffffffff");
    EXPECT_EQ(testing_archive::savedBytes(odometer), bytes);

    testing_archive::MemoryInput in(bytes);
    Odometer loaded;
    in.archive.load(loaded);
    EXPECT_EQ(loaded.distance, odometer.distance);
    EXPECT_EQ(loaded.offset, odometer.offset);
    EXPECT_TRUE(in.atEnd());
}

} // namespace
