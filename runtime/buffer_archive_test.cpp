/*
 * Checks how Buffer objects go through the data-channel archives over an in-memory channel. The
 * helpers build the expected byte stream by hand: one header, then one record per buffer made of
 * three little-endian 32-bit fields followed by the bytes. Saving compares the channel's bytes
 * with that stream. Loading feeds such a stream to an input archive and checks the buffer's
 * capacity, length, growth percent and storage. For damaged records it checks the exception and
 * that the buffer is left unchanged.
 */
#include "runtime/archive.h"
#include "runtime/buffer.h"
#include "runtime/exceptions.h"
#include "runtime/memory_data_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;

namespace {

Bytes le32(uint32_t v)
{
    // Lowest byte first: le32(0x01020304) gives the bytes 04, 03, 02, 01 in that order.
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The left side comes by value, so the sum appends to a copy and chains as a + b + c without
// changing either operand.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A stored record: capacity, length, growth percent, the bytes.
Bytes record(uint32_t capacity, uint32_t length, uint32_t growth, const Bytes& bytes)
{
    return le32(capacity) + le32(length) + le32(growth) + bytes;
}

// The two bytes the output archive writes once ahead of its first record, as the first test shows;
// every input stream built here starts with them.
const Bytes header{0x01, 0x00};

} // namespace

TEST(BufferArchive, SavedBuffersCarryOneHeaderThenTheirRecords)
{
    Buffer first(0, 200);
    const uint8_t payload[] = {0xA1, 0xB2, 0xC3};
    first.append(payload, 3);  // grows to 32
    const Buffer empty(0, 150);

    io::MemoryDataChannel channel;
    szn::DataChannelOutputArchive archive(channel);
    // Two saves on one archive: the header appears only once, before the first record.
    archive.save(first);
    archive.save(empty);
    // The first record's capacity 32 is what the buffer grew to from 0 for its 3 bytes. The empty
    // buffer stores capacity 0, length 0 and no bytes, but keeps its own growth of 150.
    EXPECT_THAT(channel.bytes, ElementsAreArray(header + record(32, 3, 200, {0xA1, 0xB2, 0xC3})
                                                + record(0, 0, 150, {})));
}

TEST(BufferArchive, LoadingTakesTheStoredCapacityLengthAndGrowth)
{
    io::MemoryDataChannel channel(header + record(16, 3, 150, {1, 2, 3}) + record(0, 0, 200, {}));
    szn::DataChannelInputArchive archive(channel);

    // The buffer's own growth of 200 must give way to the stored 150.
    Buffer loaded(0, 200);
    archive.load(loaded);
    EXPECT_EQ(loaded.capacity(), 16u);
    EXPECT_EQ(loaded.length(), 3u);
    EXPECT_EQ(loaded.growthPercent(), 150u);
    EXPECT_THAT(Bytes(loaded.data(), loaded.data() + 3), ElementsAreArray(Bytes{1, 2, 3}));

    // The second record reuses the same archive and buffer; a stored capacity of 0 leaves no
    // storage at all, so data() is null.
    archive.load(loaded);
    EXPECT_EQ(loaded.capacity(), 0u);
    EXPECT_EQ(loaded.length(), 0u);
    EXPECT_EQ(loaded.data(), nullptr);
}

TEST(BufferArchive, LoadingTheSameCapacityKeepsTheStorage)
{
    Buffer loaded(8, 200);
    const uint8_t old[] = {9, 9, 9, 9};
    loaded.append(old, 4);
    // Kept to prove that loading a record of equal capacity writes into the existing storage
    // instead of allocating new storage.
    const uint8_t* storage = loaded.data();

    io::MemoryDataChannel channel(header + record(8, 2, 200, {5, 6}));
    szn::DataChannelInputArchive archive(channel);
    archive.load(loaded);
    EXPECT_EQ(loaded.data(), storage);
    EXPECT_EQ(loaded.length(), 2u);
    // Only the two stored bytes count; the old 9s beyond the new length are no longer part of the
    // content.
    EXPECT_EQ(loaded.data()[0], 5);
    EXPECT_EQ(loaded.data()[1], 6);
}

TEST(BufferArchive, AStoredCapacityFarBeyondTheBytesIsCutToTwiceTheLengthAnd64)
{
    struct Case {
        uint32_t storedCapacity;
        uint32_t length;
        uint32_t loadedCapacity;
    };
    // The kept capacity is at most twice the length plus 64: length 2 allows 68, length 0 allows
    // 64, and length 65535 allows 131134, so 131072 stays as stored.
    const Case cases[] = {
        {0xFFFFFFF0u, 2, 68},     // a damaged record would reserve 4 GB
        {0xFFFFFFFFu, 0, 64},
        {68, 2, 68},              // at the limit: kept
        {131072, 65535, 131072},  // room that a full-size message may have grown
    };
    for (const Case& c : cases) {
        const Bytes bytes(c.length, 0x5A);
        // Each case builds a fresh stream, header included, and a fresh archive and buffer to read
        // it.
        io::MemoryDataChannel channel(header + record(c.storedCapacity, c.length, 200, bytes));
        szn::DataChannelInputArchive archive(channel);
        Buffer loaded(0, 200);
        archive.load(loaded);
        EXPECT_EQ(loaded.capacity(), c.loadedCapacity) << c.storedCapacity;
        EXPECT_EQ(loaded.length(), c.length) << c.storedCapacity;
        EXPECT_EQ(Bytes(loaded.data(), loaded.data() + loaded.length()), bytes) << c.storedCapacity;
    }
}

TEST(BufferArchive, DamagedRecordsAreRefusedAndLeaveTheBufferAsItWas)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
        bool parseError;
    };
    // The first case breaks the rule that the length fits the capacity and throws a
    // ParseException. The other two ask for far more bytes than the stream holds and fail with a
    // plain std::runtime_error when the bytes run out.
    const Case cases[] = {
        {"length beyond capacity", header + record(4, 5, 200, {1, 2, 3, 4, 5}), "invalid buffer length", true},
        // Storage of that capacity would be gigabytes; the file ends long before.
        {"huge record, short file", header + record(0xFFFFFFF0u, 0xFFFFFFF0u, 200, {1, 2, 3}),
         "cannot read all bytes", false},
        {"huge capacity, bytes missing", header + record(0xFFFFFFF0u, 10, 200, {1, 2, 3}),
         "cannot read all bytes", false},
    };
    for (const Case& c : cases) {
        // Capacity 4 holding the single byte 42: the state that every refused load must leave
        // untouched.
        Buffer loaded(4, 200);
        const uint8_t kept = 42;
        loaded.append(&kept, 1);

        io::MemoryDataChannel channel(c.bytes);
        szn::DataChannelInputArchive archive(channel);
        try {
            archive.load(loaded);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.name;
            // Tells a ParseException apart from a plain std::runtime_error, as the case table
            // expects for each record.
            EXPECT_EQ(dynamic_cast<const ParseException*>(&e) != nullptr, c.parseError) << c.name;
        }
        EXPECT_EQ(loaded.capacity(), 4u) << c.name;
        EXPECT_EQ(loaded.length(), 1u) << c.name;
        EXPECT_EQ(loaded.data()[0], 42) << c.name;
    }
}
