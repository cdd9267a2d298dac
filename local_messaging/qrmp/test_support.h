#pragma once
// What the local-messaging tests share: library messages as the peers' tests
// see them, the process's event loop driven pass by pass with a short bound
// on each wait, and a gateway under test with its callbacks recorded.

#include "local_messaging/qrmp/gateway.h"
#include "local_messaging/qrmp/message.h"
#include "runtime/clock.h"
#include "runtime/event_handlers.h"
#include "runtime/event_loop.h"
#include "testing/local_peers/peer_message.h"
#include "testing/local_peers/scoped_runtime_dir.h"
#include "testing/local_peers/simulated_peer.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace qrmp_test {

using local_peers::FieldType;
using local_peers::PeerMessage;

inline PeerMessage toPeer(const qrmp::Message& message)
{
    return PeerMessage::fromLibrary(*message.handle());
}

inline std::unique_ptr<qrmp::Message> fromPeer(const PeerMessage& peer)
{
    auto message = std::make_unique<qrmp::Message>();
    message->attach(peer.toLibrary().release());
    return message;
}

// One member of every library type.
struct EveryType {
    std::string s;
    int8_t i8 = 0;
    uint8_t u8 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t l64 = 0;
    bool b = false;
    char c = 0;

    auto tied() const { return std::tie(s, i8, u8, i16, u16, i32, u32, l64, b, c); }
    bool operator==(const EveryType& other) const { return tied() == other.tied(); }
};

// Every member, for a comparison that fails.
inline void PrintTo(const EveryType& v, std::ostream* out)
{
    *out << "{s \"" << v.s << "\" i8 " << int{v.i8} << " u8 " << int{v.u8} << " i16 " << v.i16 << " u16 " << v.u16
         << " i32 " << v.i32 << " u32 " << v.u32 << " l64 " << v.l64 << " b " << v.b << " c "
         << int{static_cast<uint8_t>(v.c)} << "}";
}

// A message told apart from others by its one number.
inline PeerMessage numbered(uint32_t number)
{
    return PeerMessage().setUint32("N", number);
}

// Whether the descriptor turns readable within the time.
inline bool readable(int descriptor, int timeoutMs = 1000)
{
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

// A message ready to be queued on a gateway.
inline boost::shared_ptr<qrmp::Message> queued(const PeerMessage& peer)
{
    auto message = boost::make_shared<qrmp::Message>();
    message->attach(peer.toLibrary().release());
    return message;
}

// Records what a gateway reports; a test acts from inside the link callbacks
// through the two hooks.
class RecordingHandler : public qrmp::IGatewayHandler {
public:
    void onConnected(qrmp::AGateway& gateway) override
    {
        events.push_back("connected");
        if (whenConnected)
            whenConnected(gateway);
    }
    void onDisconnected(qrmp::AGateway& gateway) override
    {
        events.push_back(gateway.isConnected() ? "disconnected" : "disconnected, not connected any more");
        if (whenDisconnected)
            whenDisconnected(gateway);
    }
    void onMessage(qrmp::AGateway&, const qrmp::Message& message) override
    {
        events.push_back("message");
        messages.push_back(toPeer(message));
    }
    void onBacklogDiscarded(qrmp::AGateway& gateway) override
    {
        events.push_back("backlog discarded");
        if (whenBacklogDiscarded)
            whenBacklogDiscarded(gateway);
    }

    std::vector<std::string> events;
    std::vector<PeerMessage> messages;
    std::function<void(qrmp::AGateway&)> whenConnected;
    std::function<void(qrmp::AGateway&)> whenDisconnected;
    std::function<void(qrmp::AGateway&)> whenBacklogDiscarded;
};

using Events = std::vector<std::string>;

// Keeps every pass of the loop short: a pass with nothing to do ends after
// boundMs instead of the loop's longest wait. Also undoes the test clock.
class LoopDriver : public io::ATimerEventHandler {
public:
    static constexpr uint64_t boundMs = 10;

    LoopDriver() { io::EventLoop::instance().addTimerHandler(this); }
    ~LoopDriver() override
    {
        io::EventLoop::instance().removeTimerHandler(this);
        io::testclock::reset();
    }

    io::Timer& timer() override { return bound_; }
    void onTimeout() override {}

    void pass()
    {
        bound_.start(boundMs);
        io::EventLoop::instance().iterate();
    }

    // Passes, letting the peer take in what arrived after each, until the
    // condition holds; whether it came to hold.
    bool runUntil(const std::function<bool()>& condition, local_peers::SimulatedPeer& peer, int passes = 200)
    {
        for (int i = 0; i < passes; ++i) {
            if (condition())
                return true;
            pass();
            peer.pump(std::chrono::milliseconds(0));
        }
        return condition();
    }

private:
    io::Timer bound_;
};

// A gateway built with the two integers, in a runtime folder of its own, with
// its callbacks recorded.
template <class Gateway>
class GatewayTest : public ::testing::Test {
protected:
    GatewayTest(int a, int b) : gateway(a, b) { gateway.setHandler(&handler); }

    // Lets the retry interval pass, so that the next pass fires the retry
    // timer, and runs that pass.
    void retry()
    {
        io::testclock::advance(qrmp::AGateway::retryIntervalMs);
        loop.pass();
    }

    // The retry timer runs and fires one interval after it was started.
    ::testing::AssertionResult retryArmed()
    {
        const io::Timer& timer = gateway.timer();
        if (!timer.isActive())
            return ::testing::AssertionFailure() << "the retry timer is not running";
        const uint64_t remaining = timer.remaining();
        if (remaining <= qrmp::AGateway::retryIntervalMs - 100 || remaining > qrmp::AGateway::retryIntervalMs)
            return ::testing::AssertionFailure() << "the retry timer fires in " << remaining << " ms";
        return ::testing::AssertionSuccess();
    }

    local_peers::ScopedRuntimeDir runtimeDir;
    LoopDriver loop;
    RecordingHandler handler;
    Gateway gateway;
};

} // namespace qrmp_test
