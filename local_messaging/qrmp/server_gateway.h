#pragma once
// The daemon's link to a local process that connects to it: the gateway
// listens under a name and serves one peer at a time. It does not listen
// while a peer is connected, listens again at once when the peer is lost,
// and retries every second while listening fails.

#include "local_messaging/qrmp/reconnecting_gateway.h"
#include "local_messaging/qrmp/server_channel.h"
#include "runtime/event_handlers.h"

#include <cstdint>

namespace qrmp {

// ServerGateway::State.
enum class ServerGatewayState : int32_t { Inactive = 0, Waiting = 1, Listening = 2, Connected = 3 };

class ServerGateway : public detail::AReconnectingGateway<ServerGatewayState> {
public:
    using State = ServerGatewayState;

    // Creates the library server with a and b at once (its failure leaves the
    // constructor) and registers with the process's event loop.
    ServerGateway(int a, int b);
    ~ServerGateway() override;

private:
    int listenerInterestMask();
    void onListenerReadable();

    // Listens under the stored name.
    void open() override;
    // The next peer may connect at once.
    void onPeerLost() override;
    // Leaving Listening stops listening.
    void leave(State current) override;

    ServerChannel serverChannel_;
    io::IOEventHandler<ServerGateway> connectionHandler_;
    io::IOEventHandler<ServerGateway> listenerHandler_;
};

} // namespace qrmp
