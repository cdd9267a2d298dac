/*
 * Tests the growable ring queue: oldest-first order through pops, wrapped pushes and growth, the
 * one-and-a-half-times growth steps, pops on an empty ring, pushing one of its own elements, rings
 * left unchanged by failed allocations and copies, and saving and loading through the archive's
 * container serializer.
 */
#include "model/ring_buffer.h"

#include "model/archive_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

using testing::ElementsAre;
using testing_archive::hexBytes;

// Copies the ring into a vector through its const iterators, so each check sees the elements
// oldest first, in the order iteration yields them.
template <class T>
std::vector<T> contents(const ring_buffer<T>& ring)
{
    return std::vector<T>(ring.begin(), ring.end());
}

TEST(RingBuffer, KeepsOldestFirstThroughPopsAndGrowthAcrossTheWrap)
{
    ring_buffer<uint32_t> ring;
    for (uint32_t v = 1; v <= 5; ++v)
        ring.pushBack(v);
    ring.popFront();
    ring.popFront();
    EXPECT_THAT(contents(ring), ElementsAre(3u, 4u, 5u));
    // The five pushes grew the capacity through 1, 2, 3, 4 and 6. The two pops left the oldest
    // element at storage position 2, with three free slots: 5, then 0 and 1 after the wrap.
    ASSERT_EQ(ring.capacity(), 6u);

    // 6, 7 and 8 fill the storage, wrapping to its start; 9 then grows it.
    for (uint32_t v = 6; v <= 8; ++v)
        ring.pushBack(v);
    EXPECT_THAT(contents(ring), ElementsAre(3u, 4u, 5u, 6u, 7u, 8u));
    EXPECT_EQ(ring.capacity(), 6u);
    ring.pushBack(9);
    EXPECT_THAT(contents(ring), ElementsAre(3u, 4u, 5u, 6u, 7u, 8u, 9u));
    // Growth from 6 gives 6 + 3 = 9. The copy into the new storage puts the oldest element, 3, at
    // position 0.
    EXPECT_EQ(ring.capacity(), 9u);
    EXPECT_EQ(ring.front(), 3u);
    EXPECT_EQ(ring.back(), 9u);
    EXPECT_EQ(std::distance(ring.begin(), ring.end()), 7);

    ring.popBack();
    EXPECT_THAT(contents(ring), ElementsAre(3u, 4u, 5u, 6u, 7u, 8u));
}

TEST(RingBuffer, GrowsToOneAndAHalfTimesAndKeepsItsStorageWhenCleared)
{
    ring_buffer<uint32_t> ring;
    std::vector<uint32_t> capacities;
    for (uint32_t v = 0; v < 42; ++v) {
        ring.pushBack(v);
        if (capacities.empty() || capacities.back() != ring.capacity())
            capacities.push_back(ring.capacity());
    }
    // Each step takes the larger of the needed count and the capacity plus half of it rounded
    // down, so 28 + 14 = 42. From 1, the sum 1 + 0 is below the needed 2, so 2 is taken.
    EXPECT_THAT(capacities, ElementsAre(1u, 2u, 3u, 4u, 6u, 9u, 13u, 19u, 28u, 42u));

    ring.clear();
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.capacity(), 42u);
    ring.pushBack(7);
    EXPECT_THAT(contents(ring), ElementsAre(7u));
}

TEST(RingBuffer, PopsOnAnEmptyRingDoNothing)
{
    ring_buffer<uint32_t> ring;
    ring.popFront();
    ring.popBack();
    EXPECT_EQ(ring.size(), 0u);
    ring.pushBack(1);
    ring.popFront();
    ring.popFront();
    EXPECT_TRUE(ring.empty());
    ring.pushBack(2);
    EXPECT_THAT(contents(ring), ElementsAre(2u));
}

TEST(RingBuffer, PushingOneOfItsOwnElementsSurvivesTheGrowth)
{
    ring_buffer<uint32_t> ring;
    ring.pushBack(11);
    // front() refers into the storage that growth replaces, but pushBack copies the value before
    // reserving.
    ring.pushBack(ring.front()); // grows from capacity 1 to 2
    EXPECT_THAT(contents(ring), ElementsAre(11u, 11u));
}

// An element whose storage allocation or copy can be made to fail.
struct Fragile {
    static bool failAllocation;
    static int copiesUntilFailure; // negative: never fail

    uint32_t value = 0;

    Fragile() = default;
    explicit Fragile(uint32_t v) : value(v) {}
    Fragile(const Fragile&) = default;
    // Only this counted assignment moves elements into new storage during reserve. The copy
    // constructor stays default and uncounted, so pushBack's own copy of the value never fails.
    Fragile& operator=(const Fragile& other)
    {
        if (copiesUntilFailure == 0)
            throw std::runtime_error("copy failed");
        if (copiesUntilFailure > 0)
            --copiesUntilFailure;
        value = other.value;
        return *this;
    }

    // The new T[n] in reserve goes through this class-level operator, which lets a test make the
    // allocation throw.
    static void* operator new[](std::size_t size)
    {
        if (failAllocation)
            throw std::bad_alloc();
        return ::operator new[](size);
    }
    static void operator delete[](void* p) { ::operator delete[](p); }
};
bool Fragile::failAllocation = false;
int Fragile::copiesUntilFailure = -1;

class RingBufferFailure : public testing::Test {
protected:
    void SetUp() override
    {
        for (uint32_t v = 1; v <= 4; ++v) // capacity 4, full, wrapped after a pop
            ring.pushBack(Fragile(v));
        ring.popFront();
        // 5 lands in storage position 0, so the ring is full at capacity 4 with its oldest
        // element, 2, at position 1, and any growth must unwrap it.
        ring.pushBack(Fragile(5));
    }
    void TearDown() override
    {
        Fragile::failAllocation = false;
        Fragile::copiesUntilFailure = -1;
    }

    std::vector<uint32_t> values() const
    {
        std::vector<uint32_t> out;
        for (const Fragile& f : ring)
            out.push_back(f.value);
        return out;
    }

    ring_buffer<Fragile> ring;
};

TEST_F(RingBufferFailure, AFailedAllocationLeavesTheRingAsItWas)
{
    Fragile::failAllocation = true;
    EXPECT_THROW(ring.pushBack(Fragile(6)), std::bad_alloc);
    EXPECT_THAT(values(), ElementsAre(2u, 3u, 4u, 5u));
    EXPECT_EQ(ring.capacity(), 4u);

    Fragile::failAllocation = false;
    ring.pushBack(Fragile(6));
    EXPECT_THAT(values(), ElementsAre(2u, 3u, 4u, 5u, 6u));
}

TEST_F(RingBufferFailure, AFailedCopyDuringGrowthLeavesTheRingAsItWas)
{
    Fragile::copiesUntilFailure = 2;
    // Growing to 6 copies 2 and 3, then the third assignment throws. The half-filled new storage
    // is released and the old one kept.
    EXPECT_THROW(ring.pushBack(Fragile(6)), std::runtime_error);
    EXPECT_THAT(values(), ElementsAre(2u, 3u, 4u, 5u));
    EXPECT_EQ(ring.capacity(), 4u);
}

TEST_F(RingBufferFailure, AnUnaddressableRequestFailsBeforeAnythingChanges)
{
    // Where UINT32_MAX elements fit the byte size, the allocation is made to fail instead of being
    // attempted. Otherwise reserve throws length_error first, hence any exception.
    Fragile::failAllocation = true;
    EXPECT_ANY_THROW(ring.reserve(UINT32_MAX));
    EXPECT_THAT(values(), ElementsAre(2u, 3u, 4u, 5u));
    EXPECT_EQ(ring.capacity(), 4u);
}

TEST(RingBuffer, StoresAndLoadsThroughTheArchivesContainerSerializer)
{
    using Serializer = szn::ContainerSerializer<ring_buffer<unsigned>, szn::DefaultSerializer<unsigned>>;
    ring_buffer<unsigned> ring;
    for (unsigned v : {9u, 1u, 2u, 3u})
        ring.pushBack(v);
    ring.popFront();

    testing_archive::MemoryOutput out;
    out.archive.saveWith<Serializer>(ring);
    // The count 3 comes before the elements, each written as four little-endian bytes. The popped
    // 9 is absent.
    const auto expected = hexBytes("00 00 03000000 00 00 01000000 02000000 03000000");
    EXPECT_EQ(out.bytes(), expected);

    testing_archive::MemoryInput in(expected);
    ring_buffer<unsigned> loaded;
    loaded.pushBack(42);
    in.archive.loadWith<Serializer>(loaded);
    // The 42 pushed beforehand is gone, so loading replaces the ring's contents instead of
    // appending to them.
    EXPECT_THAT(contents(loaded), ElementsAre(1u, 2u, 3u));
    EXPECT_TRUE(in.atEnd());
}

} // namespace
