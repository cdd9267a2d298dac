/*
 * Drives BufferedDataChannel against RecordingChannel, an inner channel that serves reads from
 * source and appends writes to written. It also logs each call as text and fails on demand, so
 * each test can check both the bytes that come through and the exact inner calls. sequence gives
 * counting bytes, so misplaced or reordered bytes show. errorOf turns an action's exception into
 * its message. The tests cover gathering and overflowing writes, large pass-through writes,
 * failures and destruction, then buffered, straight and failing reads.
 */
#include "runtime/buffered_data_channel.h"

#include "runtime/buffer.h"
#include "runtime/exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

Bytes sequence(size_t n, uint8_t first = 0)
{
    Bytes bytes(n);
    // The uint8_t values wrap past 255, so longer sequences repeat every 256 bytes.
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Records every call as "read <asked> -> <result>" or "write <asked> -> <result>".
class RecordingChannel : public io::IDataChannel {
public:
    enum class Failure { None, ShortWrite, ThrowingWrite, FailingRead };

    int read(void* data, int size) override
    {
        // FailingRead leaves count at -1 and copies nothing; the buffered channel turns this into
        // "cannot read".
        int count = -1;
        if (failure != Failure::FailingRead) {
            // Copies what is left of source, up to size; at the end that is 0, the end-of-stream
            // result.
            count = static_cast<int>(std::min(static_cast<size_t>(size), source.size() - position));
            std::memcpy(data, source.data() + position, static_cast<size_t>(count));
            position += static_cast<size_t>(count);
        }
        calls.push_back("read " + std::to_string(size) + " -> " + std::to_string(count));
        return count;
    }

    int write(const void* data, int size) override
    {
        if (failure == Failure::ThrowingWrite)
            throwOSError(28);  // ENOSPC
        // ShortWrite keeps one byte fewer than asked, which the buffered channel must report as a
        // failed write.
        const int count = failure == Failure::ShortWrite ? size - 1 : size;
        const uint8_t* in = static_cast<const uint8_t*>(data);
        written.insert(written.end(), in, in + count);
        calls.push_back("write " + std::to_string(size) + " -> " + std::to_string(count));
        return count;
    }

    int readBuffer(Buffer& buffer) override { return io::detail::readIntoFreeSpace(*this, buffer); }
    int writeBuffer(const Buffer& buffer) override { return io::detail::writeContents(*this, buffer); }

    Bytes source;
    size_t position = 0;
    Bytes written;
    std::vector<std::string> calls;
    Failure failure = Failure::None;
};

template <class Action>
std::string errorOf(Action action)
{
    try {
        // Returns the message of any std::exception thrown, or "no exception" when the action ends
        // normally.
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(BufferedDataChannelWrite, SmallWritesFillTheBufferBeforeOneInnerWrite)
{
    RecordingChannel inner;
    io::BufferedDataChannel channel(inner, 8192, 0);
    const Bytes all = sequence(8196);
    // 2048 writes of 4 fill the 8192 bytes exactly, each one fitting the free space, so the inner
    // channel is never called.
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_EQ(channel.write(all.data() + 4 * i, 4), 4);
    EXPECT_THAT(inner.calls, IsEmpty());

    // The buffer is full, so this write sends it whole and keeps its own 4 bytes pending until the
    // flush.
    EXPECT_EQ(channel.write(all.data() + 8192, 4), 4);
    EXPECT_THAT(inner.calls, ElementsAre("write 8192 -> 8192"));
    channel.flush();
    EXPECT_THAT(inner.calls, ElementsAre("write 8192 -> 8192", "write 4 -> 4"));
    EXPECT_EQ(inner.written, all);
}

TEST(BufferedDataChannelWrite, WriteThatOverflowsFillsTheBufferAndKeepsTheRest)
{
    RecordingChannel inner;
    io::BufferedDataChannel channel(inner, 8192, 0);
    const Bytes all = sequence(8500);
    channel.write(all.data(), 8000);
    EXPECT_EQ(channel.write(all.data() + 8000, 500), 500);
    EXPECT_THAT(inner.calls, ElementsAre("write 8192 -> 8192"));
    channel.flush();
    EXPECT_THAT(inner.calls, ElementsAre("write 8192 -> 8192", "write 308 -> 308"));
    EXPECT_EQ(inner.written, all);
}

TEST(BufferedDataChannelWrite, LargeWritesGoStraightThroughAfterThePendingBytes)
{
    struct Case {
        size_t pending;
        std::vector<std::string> calls;
    };
    // Without pending bytes, 20000 exceeds the buffer and passes straight through. With 100
    // pending, the rest of 20000 − 8092 = 11908 still exceeds 8192, so the 100 go out first.
    const Case cases[] = {
        {0, {"write 20000 -> 20000"}},
        {100, {"write 100 -> 100", "write 20000 -> 20000"}},
    };
    for (const Case& c : cases) {
        RecordingChannel inner;
        io::BufferedDataChannel channel(inner, 8192, 0);
        const Bytes all = sequence(c.pending + 20000);
        channel.write(all.data(), static_cast<int>(c.pending));
        EXPECT_EQ(channel.write(all.data() + c.pending, 20000), 20000);
        EXPECT_EQ(inner.calls, c.calls);
        EXPECT_EQ(inner.written, all);
    }
}

TEST(BufferedDataChannelWrite, WithoutBufferEveryWritePassesThrough)
{
    RecordingChannel inner;
    io::BufferedDataChannel channel(inner, 0, 0);
    const Bytes bytes = sequence(3);
    channel.write(bytes.data(), 3);
    // A size of 0 returns early without an inner call.
    channel.write(bytes.data(), 0);
    EXPECT_THAT(inner.calls, ElementsAre("write 3 -> 3"));
}

TEST(BufferedDataChannelWrite, ShortInnerWritesThrowAndKeepThePendingBytes)
{
    struct Case {
        const char* name;
        size_t pending;
        size_t written;
    };
    // Each case fails one inner write, then the inner channel recovers and a
    // flush must still deliver everything that was accepted before.
    const Case cases[] = {
        {"flush", 100, 0},
        {"full buffer", 8000, 500},
        {"pending before a large write", 100, 20000},
    };
    for (const Case& c : cases) {
        RecordingChannel inner;
        io::BufferedDataChannel channel(inner, 8192, 0);
        const Bytes all = sequence(c.pending + c.written);
        channel.write(all.data(), static_cast<int>(c.pending));
        // The failing inner write is one of three: the flush of 100, the full buffer when 500
        // overflow 8000, or the flush of 100 ahead of the large write.
        inner.failure = RecordingChannel::Failure::ShortWrite;
        EXPECT_EQ(errorOf([&] {
                      if (c.written)
                          channel.write(all.data() + c.pending, static_cast<int>(c.written));
                      else
                          channel.flush();
                  }),
                  "cannot write all bytes")
            << c.name;
        inner.failure = RecordingChannel::Failure::None;
        // The short write left a partial copy in written; only the bytes of the retried flush
        // count.
        inner.written.clear();
        channel.flush();
        // Only the earlier pending bytes are expected, because the write that failed was not
        // accepted.
        EXPECT_EQ(inner.written, Bytes(all.begin(), all.begin() + static_cast<long>(c.pending))) << c.name;
    }
}

TEST(BufferedDataChannelWrite, DestructionWritesPendingBytesAndNeverThrows)
{
    RecordingChannel healthy;
    {
        io::BufferedDataChannel channel(healthy, 8192, 0);
        const Bytes bytes = sequence(100);
        channel.write(bytes.data(), 100);
    }
    EXPECT_THAT(healthy.calls, ElementsAre("write 100 -> 100"));

    // A short write makes flush throw, and ThrowingWrite throws from the inner channel; the
    // destructor must swallow both.
    for (auto failure : {RecordingChannel::Failure::ShortWrite, RecordingChannel::Failure::ThrowingWrite}) {
        RecordingChannel inner;
        EXPECT_NO_THROW({
            io::BufferedDataChannel channel(inner, 8192, 0);
            const Bytes bytes = sequence(100);
            channel.write(bytes.data(), 100);
            inner.failure = failure;
        });
    }
}

TEST(BufferedDataChannelWrite, InnerExceptionsPassThroughUnchanged)
{
    RecordingChannel inner;
    // 10 bytes into 8 free: the 2 left over fit a buffer, so the full buffer is written and the
    // AOSException with code 28 reaches the caller as it is.
    io::BufferedDataChannel channel(inner, 8, 0);
    inner.failure = RecordingChannel::Failure::ThrowingWrite;
    const Bytes bytes = sequence(10);
    try {
        channel.write(bytes.data(), 10);
        FAIL() << "no exception";
    } catch (const AOSException& e) {
        EXPECT_EQ(e.code(), 28);
    }
}

TEST(BufferedDataChannelRead, SmallReadsAreServedFromOneInnerRead)
{
    RecordingChannel inner;
    inner.source = sequence(10);
    io::BufferedDataChannel channel(inner, 0, 8192);
    uint8_t out[4] = {};
    Bytes got;
    std::vector<int> counts;
    // The first read pulls all 10 bytes and keeps 6; the second takes 4 of them. The third has 2
    // held, refills, gets 0 and returns 2. The fourth finds nothing held, and its refill again
    // gives 0.
    for (int i = 0; i < 4; ++i) {
        const int count = channel.read(out, 4);
        counts.push_back(count);
        got.insert(got.end(), out, out + std::max(count, 0));
    }
    EXPECT_THAT(counts, ElementsAre(4, 4, 2, 0));
    EXPECT_EQ(got, inner.source);
    EXPECT_THAT(inner.calls, ElementsAre("read 8192 -> 10", "read 8192 -> 0", "read 8192 -> 0"));
}

TEST(BufferedDataChannelRead, ReadOfNothingDoesNotTouchTheInnerChannel)
{
    RecordingChannel inner;
    inner.source = sequence(10);
    io::BufferedDataChannel channel(inner, 0, 8192);
    uint8_t out[1];
    EXPECT_EQ(channel.read(out, 0), 0);
    EXPECT_THAT(inner.calls, IsEmpty());
}

TEST(BufferedDataChannelRead, ReadsBeyondTheBufferGoStraightIntoTheCallersMemory)
{
    RecordingChannel inner;
    inner.source = sequence(100);
    io::BufferedDataChannel channel(inner, 0, 16);
    uint8_t out[100] = {};
    EXPECT_EQ(channel.read(out, 4), 4);
    // 12 held, 16 more would fit the buffer: refill it and take what is asked.
    EXPECT_EQ(channel.read(out + 4, 20), 20);
    // 8 held; 40 is more than held plus the buffer.
    EXPECT_EQ(channel.read(out + 24, 40), 40);
    EXPECT_EQ(Bytes(out, out + 64), sequence(64));
    // The third call asks the inner channel for 32, the 40 minus the 8 held, straight into out.
    EXPECT_THAT(inner.calls, ElementsAre("read 16 -> 16", "read 16 -> 16", "read 32 -> 32"));
}

TEST(BufferedDataChannelRead, WithoutBufferEveryReadPassesThrough)
{
    RecordingChannel inner;
    inner.source = sequence(10);
    io::BufferedDataChannel channel(inner, 0, 0);
    uint8_t out[4];
    EXPECT_EQ(channel.read(out, 4), 4);
    EXPECT_EQ(channel.read(out, 4), 4);
    // With capacity 0, each size passes through unchanged.
    EXPECT_THAT(inner.calls, ElementsAre("read 4 -> 4", "read 4 -> 4"));
}

TEST(BufferedDataChannelRead, FailingInnerReadThrowsCannotRead)
{
    for (int size : {4, 100}) {  // through the buffer, and straight through
        RecordingChannel inner;
        inner.failure = RecordingChannel::Failure::FailingRead;
        io::BufferedDataChannel channel(inner, 0, 16);
        uint8_t out[100];
        // Both the refill and the straight read turn the inner -1 into "cannot read".
        EXPECT_EQ(errorOf([&] { channel.read(out, size); }), "cannot read") << size;
    }
}

TEST(BufferedDataChannelRead, ReadBufferFillsTheFreeSpace)
{
    RecordingChannel inner;
    inner.source = sequence(10);
    io::BufferedDataChannel channel(inner, 0, 8192);
    Buffer buffer(6, 200);
    const uint8_t first = 0xEE;
    buffer.append(&first, 1);
    // The buffer has capacity 6 and holds 1 byte, so only its 5 free bytes are filled, after the
    // byte already there.
    EXPECT_EQ(channel.readBuffer(buffer), 5);
    EXPECT_EQ(buffer.length(), 6u);
    EXPECT_EQ(Bytes(buffer.data(), buffer.data() + 6), (Bytes{0xEE, 0, 1, 2, 3, 4}));
}
