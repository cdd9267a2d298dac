#pragma once
// The daemon's link to a local process that serves a name: it connects, and
// while activated it connects again every second after a failure or the loss
// of the peer.

#include "local_messaging/qrmp/reconnecting_gateway.h"
#include "runtime/event_handlers.h"

#include <cstdint>

namespace qrmp {

// ClientGateway::State.
enum class ClientGatewayState : int32_t { Inactive = 0, Waiting = 1, Connected = 2 };

// A first attempt that succeeds reports the connection from inside activate.
class ClientGateway : public detail::AReconnectingGateway<ClientGatewayState>, public io::AIOEventHandler {
public:
    using State = ClientGatewayState;

    // a and b go to every connection the gateway creates. Registers with the
    // process's event loop.
    ClientGateway(int a, int b);
    ~ClientGateway() override;

    io::AChannel* channel() override { return &peerChannel(); }
    int interestMask() override { return connectionInterestMask(); }
    void onReadable() override { onConnectionReadable(); }
    void onWritable() override { onConnectionWritable(); }
    void onExceptional() override {}

private:
    // Creates a connection and connects it under the stored name.
    void open() override;
    // The next attempt waits for the retry timer.
    void onPeerLost() override { setState(State::Waiting); }
    // Waiting also closes what a failed attempt left of the connection.
    void enter(State next) override;

    const int a_;
    const int b_;
};

} // namespace qrmp
