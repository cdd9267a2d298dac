/*
 * Drives ClientSocketChannel against real loopback sockets. A listening port serves a non-blocking
 * connect that completes and carries data both ways. A port that is bound but not listening serves
 * refusals, and a channel that was never created serves calls that must throw.
 */
#include "runtime/socket_channel.h"

#include "runtime/address.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// A loopback socket bound to a free port, listening or not.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening)
    {
        descriptor_ = socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 in the zeroed address lets bind pick a free port, which getsockname then reads
        // back into the same structure.
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(descriptor_, reinterpret_cast<sockaddr*>(&address), size) != 0
            || getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &size) != 0
            || (listening && listen(descriptor_, 1) != 0))
            throw std::runtime_error("cannot set up the loopback port");
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackPort() { ::close(descriptor_); }

    io::Address address() const { return io::Address::parse("127.0.0.1:" + std::to_string(port_)); }
    int accept() const { return ::accept(descriptor_, nullptr, nullptr); }

private:
    int descriptor_;
    unsigned port_;
};

bool becomesWritable(int descriptor)
{
    pollfd waiting = {descriptor, POLLOUT, 0};
    // Waits at most 5 seconds; poll also reports a socket whose connect failed, so callers read
    // pendingError instead of trusting this result alone.
    return poll(&waiting, 1, 5000) == 1;
}

// The outcome of a non-blocking connect: the errno of a connect that failed
// at once, else the pending error once the socket is writable.
int nonBlockingConnect(io::ClientSocketChannel& channel, const io::Address& address)
{
    channel.create(SOCK_STREAM, AF_INET, 0);
    channel.setBlocking(false);
    try {
        channel.connect(address);
    } catch (const InProgressException&) {
        if (!becomesWritable(channel.descriptor()))
            return -1;
        return channel.pendingError();
    } catch (const AOSException& e) {
        return e.code();
    }
    // On loopback a connect may also finish at once, and then the pending error is read in the
    // same way.
    return channel.pendingError();
}

} // namespace

TEST(ClientSocketChannel, NonBlockingConnectIsUnderWayThenCompletes)
{
    const LoopbackPort server(true);
    io::ClientSocketChannel channel;
    EXPECT_FALSE(channel.isValid());
    channel.create(SOCK_STREAM, AF_INET, 0);
    channel.setBlocking(false);
    EXPECT_THROW(channel.connect(server.address()), InProgressException);
    ASSERT_TRUE(becomesWritable(channel.descriptor()));
    EXPECT_EQ(channel.pendingError(), 0);

    const int peer = server.accept();
    ASSERT_NE(peer, -1);
    uint8_t bytes[16];
    // No data has arrived yet, and the channel reports that as -1 instead of throwing.
    EXPECT_EQ(channel.read(bytes, sizeof bytes), -1);  // nothing sent yet
    EXPECT_EQ(channel.write("ping", 4), 4);
    EXPECT_EQ(::read(peer, bytes, sizeof bytes), 4);
    ASSERT_EQ(::write(peer, "pong", 4), 4);
    pollfd readable = {channel.descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 5000), 1);
    EXPECT_EQ(channel.read(bytes, sizeof bytes), 4);
    ::close(peer);
    ASSERT_EQ(poll(&readable, 1, 5000), 1);
    // Once the peer has closed, the read returns 0 for the end of the stream.
    EXPECT_EQ(channel.read(bytes, sizeof bytes), 0);  // the peer closed
}

TEST(ClientSocketChannel, RefusedConnectReportsConnectionRefused)
{
    const LoopbackPort closedPort(false);
    io::ClientSocketChannel channel;
    EXPECT_EQ(nonBlockingConnect(channel, closedPort.address()), ECONNREFUSED);

    // The new socket stays blocking, so connect waits for the refusal and throws it directly.
    channel.create(SOCK_STREAM, AF_INET, 0);
    try {
        channel.connect(closedPort.address());
        FAIL() << "no exception";
    } catch (const UnknownOSException& e) {
        EXPECT_EQ(e.code(), ECONNREFUSED);
    }
}

TEST(ClientSocketChannel, CreateReplacesTheSocketAndClearsSelected)
{
    io::ClientSocketChannel channel;
    channel.create(SOCK_STREAM, AF_INET, 0);
    channel.selected = true;
    channel.create(SOCK_STREAM, AF_INET, 0);
    EXPECT_FALSE(channel.selected);
    EXPECT_TRUE(channel.isValid());
    EXPECT_EQ(channel.close(), 0);
}

TEST(ClientSocketChannel, SocketCallsOnAClosedChannelThrow)
{
    io::ClientSocketChannel channel;
    EXPECT_THROW(channel.pendingError(), AOSException);
    EXPECT_THROW(channel.connect(io::Address::parse("127.0.0.1:1")), AOSException);
    // An invalid domain makes socket fail, and the channel, closed first, stays invalid.
    EXPECT_THROW(channel.create(SOCK_STREAM, -1, 0), AOSException);
    EXPECT_FALSE(channel.isValid());
}
