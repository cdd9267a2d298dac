#pragma once
// What the local-messaging tests share: library messages as the peers' tests
// see them, and the process's event loop driven pass by pass with a short
// bound on each wait.

#include "local_messaging/qrmp/gateway.h"
#include "local_messaging/qrmp/message.h"
#include "runtime/clock.h"
#include "runtime/event_handlers.h"
#include "runtime/event_loop.h"
#include "testing/local_peers/peer_message.h"
#include "testing/local_peers/simulated_peer.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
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

    std::vector<std::string> events;
    std::vector<PeerMessage> messages;
    std::function<void(qrmp::AGateway&)> whenConnected;
    std::function<void(qrmp::AGateway&)> whenDisconnected;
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

} // namespace qrmp_test
