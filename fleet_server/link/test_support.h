#pragma once
// Shared by the link's tests: bytes written as hex text, a fleet server of the
// test's own on 127.0.0.1 made of raw sockets, and the event loop driven pass
// by pass.

#include "fleet_server/hex_bytes.h"
#include "fleet_server/link/gateway.h"
#include "fleet_server/thrown_text.h"
#include "runtime/address.h"
#include "runtime/buffer.h"
#include "runtime/clock.h"
#include "runtime/event_loop.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrin {
namespace test {

inline boost::shared_ptr<Buffer> message(const std::string& hexText)
{
    return boost::make_shared<Buffer>(bytes(hexText));
}

// size bytes counting up from first.
inline boost::shared_ptr<Buffer> patternMessage(uint32_t size, uint8_t first)
{
    auto buffer = boost::make_shared<Buffer>(size, 200);
    for (uint32_t i = 0; i < size; ++i) {
        const uint8_t byte = static_cast<uint8_t>(first + i);
        buffer->append(&byte, 1);
    }
    return buffer;
}

// The server end of one accepted connection. Reads never block.
class Peer {
public:
    explicit Peer(int descriptor) : descriptor_(descriptor) {}
    Peer(Peer&& other) noexcept : descriptor_(other.descriptor_), received_(std::move(other.received_))
    {
        other.descriptor_ = -1;
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { close(); }

    void send(const Buffer& data)
    {
        if (::send(descriptor_, data.data(), data.length(), MSG_NOSIGNAL) != static_cast<ssize_t>(data.length()))
            throw std::runtime_error("test server cannot send");
    }
    void send(const std::string& hexText) { send(bytes(hexText)); }
    // Sends what the socket takes now, without blocking; how many bytes.
    size_t sendSome(const uint8_t* data, size_t size)
    {
        const ssize_t count = ::send(descriptor_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw std::runtime_error("test server cannot send");
        return count < 0 ? 0 : static_cast<size_t>(count);
    }
    // The gateway has ended its side of the connection: everything it sent
    // has been received and the end of the stream follows.
    bool sawEnd()
    {
        uint8_t byte;
        return ::recv(descriptor_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    }
    void close()
    {
        if (descriptor_ != -1)
            ::close(descriptor_);
        descriptor_ = -1;
    }
    // Bytes sent that the gateway's end of the connection has not
    // acknowledged yet, read or not.
    size_t unacknowledged() const
    {
        int count = 0;
        if (::ioctl(descriptor_, SIOCOUTQ, &count) != 0)
            throw std::runtime_error("test server cannot count what it sent");
        return static_cast<size_t>(count);
    }
    // The receive buffer of the accepted socket, before data arrives.
    void setReceiveBuffer(int size)
    {
        setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }

    // Takes what has arrived, at most limit bytes.
    void receive(size_t limit = SIZE_MAX)
    {
        uint8_t chunk[4096];
        while (limit > 0) {
            const size_t wanted = limit < sizeof chunk ? limit : sizeof chunk;
            const ssize_t count = ::recv(descriptor_, chunk, wanted, MSG_DONTWAIT);
            if (count <= 0)
                return;
            received_.insert(received_.end(), chunk, chunk + count);
            limit -= static_cast<size_t>(count);
        }
    }

    // The complete frames received and not taken yet, length bytes included.
    size_t frameCount() const { return frameEnds().size(); }
    std::vector<std::vector<uint8_t>> takeFrames()
    {
        std::vector<std::vector<uint8_t>> frames;
        size_t start = 0;
        for (size_t end : frameEnds()) {
            frames.emplace_back(received_.begin() + static_cast<std::ptrdiff_t>(start), received_.begin() + static_cast<std::ptrdiff_t>(end));
            start = end;
        }
        received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(start));
        return frames;
    }
    std::vector<std::string> takeFramesAsHex()
    {
        std::vector<std::string> texts;
        for (const auto& frame : takeFrames())
            texts.push_back(hex(frame));
        return texts;
    }

private:
    std::vector<size_t> frameEnds() const
    {
        std::vector<size_t> ends;
        size_t position = 0;
        while (position + 2 <= received_.size()) {
            const size_t end = position + 2 + (received_[position] << 8 | received_[position + 1]);
            if (end > received_.size())
                break;
            ends.push_back(end);
            position = end;
        }
        return ends;
    }

    int descriptor_;
    std::vector<uint8_t> received_;
};

// A loopback port of its own: listening, or only bound so that every connect
// to it is refused.
class ServerPort {
public:
    explicit ServerPort(bool listening = true)
    {
        descriptor_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), size) != 0
            || ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &size) != 0
            || (listening && ::listen(descriptor_, 4) != 0))
            throw std::runtime_error("cannot set up the test server");
        port_ = ntohs(address.sin_port);
    }
    ~ServerPort() { ::close(descriptor_); }
    ServerPort(const ServerPort&) = delete;
    ServerPort& operator=(const ServerPort&) = delete;

    io::Address address() const { return io::Address::parse("127.0.0.1:" + std::to_string(port_)); }
    // Set before the connection arrives; the accepted socket inherits it.
    void setReceiveBuffer(int size) { setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size); }
    bool hasPendingConnection() const
    {
        pollfd waiting = {descriptor_, POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 1;
    }
    // Throws when no connection is waiting, rather than blocking the test.
    Peer accept() const
    {
        if (!hasPendingConnection())
            throw std::runtime_error("no connection to accept");
        const int descriptor = ::accept(descriptor_, nullptr, nullptr);
        if (descriptor == -1)
            throw std::runtime_error("test server cannot accept");
        return Peer(descriptor);
    }

private:
    int descriptor_;
    unsigned port_;
};

// Runs the process-wide loop one pass at a time; a short timer of its own
// keeps every pass from waiting long.
class LoopDriver {
public:
    LoopDriver() : ticker_(this, &LoopDriver::onTick, tick_) { io::EventLoop::instance().addTimerHandler(&ticker_); }
    ~LoopDriver()
    {
        io::EventLoop::instance().removeTimerHandler(&ticker_);
        io::testclock::reset();
    }
    LoopDriver(const LoopDriver&) = delete;
    LoopDriver& operator=(const LoopDriver&) = delete;

    // One pass without waiting: ready descriptors, else the expired timers.
    void pass()
    {
        tick_.start(0);
        io::EventLoop::instance().iterate();
    }
    // Passes of at most a few milliseconds until done, for at most 10 s.
    bool pumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 2000; ++i) {
            if (done())
                return true;
            tick_.start(5);
            io::EventLoop::instance().iterate();
        }
        return done();
    }

private:
    void onTick() {}

    io::Timer tick_;
    io::TimerEventHandler<LoopDriver> ticker_;
};

class RecordingHandler : public IGatewayHandler {
public:
    void onConnected(Gateway& gateway) override
    {
        ++connected;
        if (login)
            gateway.send(login, 1);
        if (throwOnConnected)
            throw std::runtime_error("handler fails");
    }
    void onConnectionErrors(Gateway&, const std::map<int, int>& errors) override { errorReports.push_back(errors); }
    void onDisconnected(Gateway&) override { ++disconnected; }
    // Keeps nothing, so the acknowledgement may go at once unless held.
    void onMessage(Gateway& gateway, const Buffer& payload) override
    {
        messages.push_back(hex(payload));
        if (!holdAcknowledgements)
            gateway.releaseAcknowledgements();
    }
    void onAcknowledged(Gateway&) override { ++acknowledged; }
    // An owner that saves the queue at once; one that does not leaves the
    // window full.
    void onQueueSaveDue(Gateway& gateway) override
    {
        ++savesDue;
        if (!queuePath.empty())
            gateway.saveQueue(queuePath, true);
    }

    int connected = 0;
    int savesDue = 0;
    std::string queuePath;
    int disconnected = 0;
    int acknowledged = 0;
    bool throwOnConnected = false;
    bool holdAcknowledgements = false;
    // Sent from onConnected, as the link's login.
    boost::shared_ptr<Buffer> login;
    std::vector<std::map<int, int>> errorReports;
    std::vector<std::string> messages;
};

// A server login with a keep-alive interval of 2000 s, longer than the link
// watchdog, so that no keep-alive gets in the way unless a test wants one.
constexpr const char* serverLogin = "00 07 81 00 04 03 02 07 D0";
constexpr uint64_t longestRetryMs = 45000;
// Real time passes too while a test runs: a check that a timer has not
// expired yet stays this far before its deadline.
constexpr uint64_t realTimeMargin = 500;

// A gateway with a recording handler, logged in to test servers.
class LinkTest : public ::testing::Test {
protected:
    LinkTest() { gateway.setHandler(&handler); }

    // Activates with the addresses, accepts at server and answers the login.
    Peer connect(const std::vector<io::Address>& addresses, ServerPort& server, const char* login = serverLogin)
    {
        gateway.activate(addresses, "DEV42");
        return logIn(server, login);
    }
    Peer connect(ServerPort& server, const char* login = serverLogin)
    {
        return connect({server.address()}, server, login);
    }
    // For a connect already under way to server: accepts it and takes the
    // gateway's login.
    Peer acceptLogin(ServerPort& server)
    {
        EXPECT_TRUE(loop.pumpUntil([&] { return server.hasPendingConnection(); }));
        Peer peer = server.accept();
        EXPECT_EQ(receive(peer, 1).size(), 1u);
        return peer;
    }
    // The same, then answers the login.
    Peer logIn(ServerPort& server, const char* login = serverLogin)
    {
        Peer peer = acceptLogin(server);
        const int before = handler.connected;
        peer.send(login);
        EXPECT_TRUE(loop.pumpUntil([&] { return handler.connected > before; }));
        return peer;
    }
    // Pumps until count frames have arrived at the peer and takes them.
    std::vector<std::string> receive(Peer& peer, size_t count)
    {
        loop.pumpUntil([&] {
            peer.receive();
            return peer.frameCount() >= count;
        });
        return peer.takeFramesAsHex();
    }
    // Pumps until the gateway has reported its number-th retry (counted from
    // 1); the error counts it reported.
    std::map<int, int> errorReport(size_t number)
    {
        if (!loop.pumpUntil([&] { return handler.errorReports.size() >= number; }))
            return {};
        return handler.errorReports[number - 1];
    }

    LoopDriver loop;
    RecordingHandler handler;
    Gateway gateway;
};

} // namespace test
} // namespace kavrin
