/*
 * Round-trips a sample fix and a default fix through one in-memory archive and compares the bytes.
 * The GPSFix header appears once before the first fix, and the position's header only inside the
 * first body.
 */
#include "model/gps_fix.h"

#include "model/archive_test_support.h"

#include <gtest/gtest.h>

namespace {

using application::GPSFix;
using testing_archive::concat;
using testing_archive::hexBytes;

GPSFix sampleFix()
{
    GPSFix fix;
    fix.valid = true;
    fix.time = 0x5f5e1000;
    fix.position.set(48137000, -11575000);
    fix.course = 359;
    fix.speed = 0x1234;
    fix.satellites = 9;
    fix.hdop = 0xabcd;
    return fix;
}

void expectSameFix(const GPSFix& a, const GPSFix& b)
{
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.course, b.course);
    EXPECT_EQ(a.speed, b.speed);
    EXPECT_EQ(a.satellites, b.satellites);
    EXPECT_EQ(a.hdop, b.hdop);
}

TEST(GPSFix, ArchiveFormCarriesEachHeaderOnce)
{
    // After the sample's valid byte and time comes the position header, then the two 32-bit
    // coordinates.
    const auto sampleBody = hexBytes("01 00105e5f 01 00 2883de02 28614fff 6701 3412 09 cdab");
    const auto resetBody = hexBytes("00 00000000 00000000 00000000 0000 0000 00 0000");
    const auto bytes = concat({hexBytes("01 00"), sampleBody, resetBody});

    testing_archive::MemoryOutput out;
    out.archive.save(sampleFix());
    out.archive.save(GPSFix());
    EXPECT_EQ(out.bytes(), bytes);
    // The sample body minus the two position header bytes gives the fixed 20-byte body.
    EXPECT_EQ(sampleBody.size() - 2, 20u); // 20 bytes plus the position header

    testing_archive::MemoryInput in(bytes);
    GPSFix first = GPSFix();
    // The second target starts as the sample, so loading must overwrite each field with the
    // default values.
    GPSFix second = sampleFix();
    in.archive.load(first);
    in.archive.load(second);
    expectSameFix(first, sampleFix());
    expectSameFix(second, GPSFix());
    EXPECT_TRUE(in.atEnd());
}

} // namespace
