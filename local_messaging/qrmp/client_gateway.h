#pragma once
// The daemon's link to a local process that serves a name: it connects, and
// while activated it connects again every second after a failure or the loss
// of the peer.

#include "local_messaging/qrmp/client_channel.h"
#include "local_messaging/qrmp/gateway.h"
#include "runtime/event_handlers.h"
#include "runtime/timer.h"

#include <cstdint>

namespace qrmp {

class ClientGateway : public AGateway, public io::AIOEventHandler, public io::ATimerEventHandler {
public:
    enum class State : int32_t { Inactive = 0, Waiting = 1, Connected = 2 };

    // a and b go to every connection the gateway creates. Registers with the
    // process's event loop.
    ClientGateway(int a, int b);
    ~ClientGateway() override;

    // A first attempt that succeeds reports the connection before returning.
    void activate(const char* name) override;
    void deactivate() override;
    bool isActivated() const override { return state_ != State::Inactive; }
    bool isConnected() const override { return state_ == State::Connected; }
    State state() const { return state_; }

    io::AChannel* channel() override { return &channel_; }
    int interestMask() override;
    void onReadable() override;
    void onWritable() override;
    void onExceptional() override {}
    io::Timer& timer() override { return retryTimer_; }
    void onTimeout() override;

private:
    // Leaves the current state, stores the new one, then enters it. The
    // state is stored only after leaving, so the owner's onDisconnected still
    // sees the gateway connected.
    void setState(State next);
    void leave(State current);
    void enter(State next);
    // Creates a connection and connects it under the stored name.
    void connect();
    // Runs a step on the connection while connected; a library failure means
    // the peer is gone.
    template <class Step>
    void whileConnected(Step step);

    const int a_;
    const int b_;
    State state_ = State::Inactive;
    ClientChannel channel_;
    io::Timer retryTimer_;
};

} // namespace qrmp
