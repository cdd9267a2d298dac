/*
 * Checks that a fresh generator draws 2 and then 3. Also checks that its archive form is the class
 * header followed by the counter, low byte first.
 */
#include "model/generator.h"

#include "model/archive_test_support.h"

#include <gtest/gtest.h>

namespace {

using application::Generator;
using testing_archive::hexBytes;

TEST(Generator, CountsUpBeforeEachDraw)
{
    Generator generator;
    EXPECT_EQ(generator.next(), 2u);
    EXPECT_EQ(generator.next(), 3u);
    EXPECT_EQ(generator.counter, 3u);
}

TEST(Generator, ArchiveForm)
{
    Generator generator;
    generator.counter = 0x01020304;
    // The header, then 0x01020304 stored low byte first.
    const auto bytes = hexBytes("01 00 04030201");
    EXPECT_EQ(testing_archive::savedBytes(generator), bytes);

    testing_archive::MemoryInput in(bytes);
    Generator loaded;
    in.archive.load(loaded);
    EXPECT_EQ(loaded.counter, 0x01020304u);
}

} // namespace
