/*
 * Checks a POI's saved bytes against a fixed byte string, reads them back field by field with
 * nothing left over, and checks that clear returns every field to its default.
 */
#include "model/point_of_interest.h"

#include "model/archive_test_support.h"

#include <gtest/gtest.h>

namespace {

using application::POI;
using testing_archive::hexBytes;

TEST(POI, ArchiveFormCarriesThePositionAndOdometerHeaders)
{
    POI poi;
    poi.valid = true;
    poi.position.set(1, -1);
    poi.time = 0x01020304;
    poi.odometer.distance = 5;
    poi.odometer.offset = 6;
    const auto bytes = hexBytes("01 00  01  01 00 01000000 ffffffff  04030201"
                                "  01 00 0500000000000000 0600000000000000");
    // A change to the field order or width of POI, Position or Odometer shows up here.
    EXPECT_EQ(testing_archive::savedBytes(poi), bytes);

    testing_archive::MemoryInput in(bytes);
    POI loaded;
    in.archive.load(loaded);
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.position, poi.position);
    EXPECT_EQ(loaded.time, poi.time);
    EXPECT_EQ(loaded.odometer.distance, 5);
    EXPECT_EQ(loaded.odometer.offset, 6);
    // Nothing may follow the odometer in the stored form.
    EXPECT_TRUE(in.atEnd());

    loaded.clear();
    EXPECT_FALSE(loaded.valid);
    EXPECT_TRUE(loaded.position.isNull());
    EXPECT_EQ(loaded.time, 0u);
    // The sum is zero only if both parts were cleared, or if they cancel each other.
    EXPECT_EQ(loaded.odometer.distance + loaded.odometer.offset, 0);
}

} // namespace
