#pragma once
// The daemon's link to a local process that connects to it: the gateway
// listens under a name and serves one peer at a time. It does not listen
// while a peer is connected, listens again at once when the peer is lost,
// and retries every second while listening fails.

#include "local_messaging/qrmp/client_channel.h"
#include "local_messaging/qrmp/gateway.h"
#include "local_messaging/qrmp/server_channel.h"
#include "runtime/event_handlers.h"
#include "runtime/timer.h"

#include <cstdint>

namespace qrmp {

class ServerGateway : public AGateway, public io::ATimerEventHandler {
public:
    enum class State : int32_t { Inactive = 0, Waiting = 1, Listening = 2, Connected = 3 };

    // Creates the library server with a and b at once (its failure leaves the
    // constructor) and registers with the process's event loop.
    ServerGateway(int a, int b);
    ~ServerGateway() override;

    void activate(const char* name) override;
    void deactivate() override;
    bool isActivated() const override { return state_ != State::Inactive; }
    bool isConnected() const override { return state_ == State::Connected; }
    State state() const { return state_; }

    io::Timer& timer() override { return retryTimer_; }
    void onTimeout() override;

private:
    int connectionInterestMask();
    void onConnectionReadable();
    void onConnectionWritable();
    int listenerInterestMask();
    void onListenerReadable();

    // Listens under the stored name and changes to Listening, or to Waiting
    // when the library refuses.
    void listenOrWait();
    // Runs a step on the peer's connection while connected; a library failure
    // means the peer is gone.
    template <class Step>
    void whileConnected(Step step);
    // As ClientGateway::setState.
    void setState(State next);
    void leave(State current);
    void enter(State next);

    State state_ = State::Inactive;
    ServerChannel serverChannel_;
    ClientChannel peerChannel_;
    io::Timer retryTimer_;
    io::IOEventHandler<ServerGateway> connectionHandler_;
    io::IOEventHandler<ServerGateway> listenerHandler_;
};

} // namespace qrmp
