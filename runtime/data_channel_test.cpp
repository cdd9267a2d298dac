/*
 * Tests the descriptor channels over a pipe that SetUp creates for each fixture test, with the
 * read end in ends[0] and the write end in ends[1]. DescriptorChannel exposes the protected adopt
 * so that a test can wrap either end. A channel closes its end on close or on destruction, so
 * TearDown closes only the ends that are still open. The last test needs no pipe: its channel
 * overrides read to check the count check of readBuffer.
 */
#include "runtime/data_channel.h"

#include "runtime/buffer.h"
#include "runtime/exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// A data channel over an existing descriptor.
class DescriptorChannel : public io::ADataChannel {
public:
    explicit DescriptorChannel(int descriptor) { adopt(descriptor); }
};

bool isOpen(int descriptor)
{
    // F_GETFD fails with EBADF once the descriptor is closed, so this tells whether a channel has
    // released it.
    return fcntl(descriptor, F_GETFD) != -1;
}

class DataChannelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(ends), 0); }
    void TearDown() override
    {
        for (int end : ends)
            if (end != -1 && isOpen(end))
                ::close(end);
    }
    // These stay -1 until SetUp fills them, so TearDown skips them if the pipe call failed.
    int ends[2] = {-1, -1};
};

} // namespace

TEST_F(DataChannelTest, CloseReleasesTheDescriptorOnce)
{
    DescriptorChannel channel(ends[0]);
    // Set by hand so that the test can see close clear it.
    channel.selected = true;
    EXPECT_TRUE(channel.isValid());
    EXPECT_EQ(channel.close(), 0);
    EXPECT_FALSE(isOpen(ends[0]));
    EXPECT_EQ(channel.descriptor(), -1);
    EXPECT_FALSE(channel.isValid());
    EXPECT_FALSE(channel.selected);
    EXPECT_EQ(channel.close(), -1);
}

TEST_F(DataChannelTest, FailedCloseStillLeavesTheChannelClosed)
{
    DescriptorChannel channel(ends[0]);
    ::close(ends[0]);  // behind the channel's back: close(2) fails with EBADF
    try {
        channel.close();
        FAIL() << "no exception";
    } catch (const AOSException& e) {
        EXPECT_EQ(e.code(), EBADF);
    }
    EXPECT_EQ(channel.descriptor(), -1);
    EXPECT_EQ(channel.close(), -1);
}

TEST_F(DataChannelTest, DestructionClosesTheDescriptor)
{
    { DescriptorChannel channel(ends[0]); }
    EXPECT_FALSE(isOpen(ends[0]));
}

TEST_F(DataChannelTest, NonBlockingReadWithoutDataReturnsMinusOneThenDataThenEnd)
{
    DescriptorChannel reader(ends[0]);
    reader.setBlocking(false);
    EXPECT_TRUE(fcntl(ends[0], F_GETFL) & O_NONBLOCK);
    uint8_t bytes[8];
    // The pipe is empty and this end is non-blocking, so read(2) fails with EAGAIN, which read
    // turns into -1.
    EXPECT_EQ(reader.read(bytes, sizeof bytes), -1);

    {
        // The writer lives only in this block, and its destructor closes the write end, so once
        // the three bytes are read the reader sees end of data.
        DescriptorChannel writer(ends[1]);
        EXPECT_EQ(writer.write("abc", 3), 3);
    }
    EXPECT_EQ(reader.read(bytes, sizeof bytes), 3);
    EXPECT_EQ(reader.read(bytes, sizeof bytes), 0);  // writer closed

    reader.setBlocking(true);
    EXPECT_FALSE(fcntl(ends[0], F_GETFL) & O_NONBLOCK);
}

TEST_F(DataChannelTest, WriteToAFullNonBlockingDescriptorThrowsEagain)
{
    DescriptorChannel writer(ends[1]);
    writer.setBlocking(false);
    // 1024 chunks of 4096 bytes make 4 MiB. Once the pipe is full, a non-blocking write(2) fails
    // with EAGAIN, which write throws rather than returning -1.
    const std::vector<uint8_t> chunk(4096);
    try {
        for (int i = 0; i < 1024; ++i)  // far beyond any pipe's capacity
            writer.write(chunk.data(), static_cast<int>(chunk.size()));
        FAIL() << "no exception";
    } catch (const AOSException& e) {
        EXPECT_EQ(e.code(), EAGAIN);
    }
}

TEST_F(DataChannelTest, FailingCallsThrowTheirErrno)
{
    DescriptorChannel channel(ends[0]);
    // After close the descriptor is -1, so each system call below fails with EBADF.
    channel.close();
    uint8_t byte = 0;
    struct Case {
        const char* name;
        void (*call)(DescriptorChannel&, uint8_t&);
    };
    // Captureless lambdas convert to the plain function pointer in Case.
    const Case cases[] = {
        {"read", [](DescriptorChannel& c, uint8_t& b) { c.read(&b, 1); }},
        {"write", [](DescriptorChannel& c, uint8_t& b) { c.write(&b, 1); }},
        {"setBlocking", [](DescriptorChannel& c, uint8_t&) { c.setBlocking(false); }},
    };
    for (const Case& c : cases) {
        try {
            c.call(channel, byte);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const AOSException& e) {
            EXPECT_EQ(e.code(), EBADF) << c.name;
        }
    }
}

TEST_F(DataChannelTest, ReadBufferAppendsToTheFreeSpace)
{
    DescriptorChannel reader(ends[0]);
    DescriptorChannel writer(ends[1]);
    reader.setBlocking(false);

    Buffer buffer(4, 200);
    EXPECT_EQ(reader.readBuffer(buffer), -1);  // nothing yet: untouched
    EXPECT_EQ(buffer.length(), 0u);

    const uint8_t first = 1;
    buffer.append(&first, 1);
    writer.write("\x02\x03\x04\x05\x06", 5);
    // With one byte already stored the free space is 3, so 3 of the 5 bytes are read (2, 3 and 4),
    // and 5 and 6 stay in the pipe.
    EXPECT_EQ(reader.readBuffer(buffer), 3);  // only the free space
    EXPECT_EQ(buffer.length(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // A full buffer asks for nothing, which reads as 0.
    EXPECT_EQ(reader.readBuffer(buffer), 0);
}

TEST_F(DataChannelTest, WriteBufferWritesItsLengthBytes)
{
    DescriptorChannel reader(ends[0]);
    DescriptorChannel writer(ends[1]);
    Buffer buffer(64, 200);
    buffer.append("xyz", 3);
    EXPECT_EQ(writer.writeBuffer(buffer), 3);
    writer.close();
    uint8_t bytes[64];
    EXPECT_EQ(reader.read(bytes, sizeof bytes), 3);
}

TEST(DataChannelReadBuffer, CountBeyondTheFreeSpaceIsRefused)
{
    // A channel that reports more bytes than it was asked for.
    class Overreporting : public io::ADataChannel {
    public:
        // Reports one byte more than it was asked for: with 1 byte stored and 3 free, this returns
        // 4, which does not fit.
        int read(void*, int size) override { return size + 1; }
    } channel;
    Buffer buffer(4, 200);
    buffer.append("a", 1);
    try {
        channel.readBuffer(buffer);
        FAIL() << "no exception";
    } catch (const InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "invalid size");
    }
    // The throw comes before setLength, so the length is still the one appended byte.
    EXPECT_EQ(buffer.length(), 1u);
}
