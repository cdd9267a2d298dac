/*
 * Checks Buffer on its own: how grow picks a new capacity, how append grows and keeps bytes, deep
 * copies and assignment, setCapacity and setLength, and printing to a stream. bufferOf appends one
 * byte at a time at growth 200, so its buffers start at the minimum capacity of 32 unless given
 * more.
 */
#include "runtime/buffer.h"

#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

Buffer bufferOf(std::initializer_list<uint8_t> bytes, uint32_t capacity = 0)
{
    Buffer buffer(capacity, 200);
    for (uint8_t b : bytes)
        buffer.append(&b, 1);
    return buffer;
}

} // namespace

TEST(Buffer, GrowthTakesTheLargestOfScaledNeededAnd32)
{
    struct Case {
        uint32_t capacity;
        uint32_t growth;
        uint32_t shortfall;
        uint32_t expected;
    };
    // The new capacity is the largest of capacity × growth / 100, capacity plus the shortfall, and
    // 32: for 40 at 200 with 100 short, that is max(80, 140, 32) = 140.
    const Case cases[] = {
        {0, 200, 1, 32},        // nothing yet: at least 32 bytes
        {2048, 200, 1, 4096},   // doubling beats the shortfall
        {40, 200, 100, 140},    // capacity + shortfall beats doubling
        {100, 100, 0, 100},     // growth 100 and nothing needed keeps the size
    };
    for (const Case& c : cases) {
        Buffer buffer(c.capacity, c.growth);
        buffer.grow(c.shortfall);
        EXPECT_EQ(buffer.capacity(), c.expected) << c.capacity << "+" << c.shortfall;
    }
}

TEST(Buffer, GrowthProductWrapsIn32Bits)
{
    // 0x02000000 x 400 is 2^33, which is 0 modulo 2^32: the new capacity is
    // then capacity + n.
    Buffer wrapping(0x02000000u, 400u);
    wrapping.grow(1);
    EXPECT_EQ(wrapping.capacity(), 0x02000001u);
}

TEST(Buffer, AppendingGrowsByTheShortfallAndKeepsTheBytes)
{
    Buffer buffer(0, 200);
    EXPECT_EQ(buffer.data(), nullptr);
    const uint8_t one = 7;
    buffer.append(&one, 1);
    EXPECT_EQ(buffer.capacity(), 32u);
    EXPECT_EQ(buffer.length(), 1u);
    uint8_t many[40] = {};
    // 41 bytes are needed against a capacity of 32, so the shortfall is 9; doubling to 64 beats 41
    // and wins.
    buffer.append(many, 40);
    EXPECT_EQ(buffer.capacity(), 64u);
    EXPECT_EQ(buffer.length(), 41u);
    EXPECT_EQ(buffer.data()[0], 7);
    // Appending nothing leaves the length as it was.
    buffer.append(many, 0);
    EXPECT_EQ(buffer.length(), 41u);
}

TEST(Buffer, CopiesAreDeepAndAssignmentReusesEqualStorage)
{
    Buffer original = bufferOf({1, 2, 3}, 8);
    Buffer copy(original);
    copy.data()[0] = 9;
    EXPECT_EQ(original.data()[0], 1);

    Buffer target(8, 150);
    const uint8_t* storage = target.data();
    // Both capacities are 8, so assignment copies into the target's existing storage and takes the
    // source's length and growth percent.
    target = original;
    EXPECT_EQ(target.data(), storage);
    EXPECT_EQ(target.length(), 3u);
    EXPECT_EQ(target.growthPercent(), 200u);
    EXPECT_EQ(target.data()[2], 3);

    Buffer empty(0, 200);
    Buffer emptyCopy(empty);
    EXPECT_EQ(emptyCopy.data(), nullptr);
    // Self-assignment must leave the content intact.
    target = target;
    EXPECT_EQ(target.length(), 3u);
}

TEST(Buffer, SetCapacityTruncatesTheLength)
{
    Buffer buffer = bufferOf({1, 2, 3, 4});
    buffer.setCapacity(2);
    EXPECT_EQ(buffer.capacity(), 2u);
    EXPECT_EQ(buffer.length(), 2u);
    EXPECT_EQ(buffer.data()[1], 2);
    // After the cut the capacity is 2, so a length of 3 no longer fits and is refused.
    EXPECT_THROW(buffer.setLength(3), InvalidOperationException);
}

TEST(Buffer, PrintsHexBytesSeparatedByColons)
{
    std::ostringstream out;
    // Two lower-case hex digits per byte, with colons between bytes and none at the ends.
    out << bufferOf({0x0a, 0xff, 0x00});
    EXPECT_EQ(out.str(), "0a:ff:00");
    // The stream stays in hexadecimal after a buffer is printed, so the 255 written next comes out
    // as ff.
    out << ' ' << 255;
    EXPECT_EQ(out.str(), "0a:ff:00 ff");

    std::ostringstream empty;
    empty << Buffer(0, 200);
    EXPECT_EQ(empty.str(), "");
}
