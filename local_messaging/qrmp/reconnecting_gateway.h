#pragma once
// What the two local gateways do alike. Each is a state machine: a change
// runs the leave step of the current state, stores the new state, then runs
// its enter step, so the owner's onDisconnected still sees the gateway
// connected. Once activated the gateway opens its link (connects or listens)
// and, while that fails, tries again every retryIntervalMs. While a peer is
// connected it reads from and writes to the peer's connection; a library
// failure there means the peer is gone.

#include "local_messaging/qrmp/client_channel.h"
#include "local_messaging/qrmp/exceptions.h"
#include "local_messaging/qrmp/gateway.h"
#include "runtime/event_handlers.h"
#include "runtime/timer.h"

namespace qrmp::detail {

// State is the gateway's own enumeration, with at least Inactive, Waiting and
// Connected.
template <class State>
class AReconnectingGateway : public AGateway, public io::ATimerEventHandler {
public:
    void activate(const char* name) override
    {
        beginActivation(name);
        openOrWait();
    }
    void deactivate() override
    {
        checkDeactivation();
        setState(State::Inactive);
    }
    bool isActivated() const override { return state_ != State::Inactive; }
    bool isConnected() const override { return state_ == State::Connected; }
    State state() const { return state_; }

    io::Timer& timer() override { return retryTimer_; }
    // Another attempt, only while waiting; a failed one enters Waiting again
    // without leaving it, so the owner hears nothing.
    void onTimeout() override
    {
        if (state_ == State::Waiting && !openedNow())
            enter(State::Waiting);
    }

protected:
    // opened: the state that a successful attempt leads to.
    explicit AReconnectingGateway(State opened) : opened_(opened) {}

    // One attempt to open the link under the stored name; throws the
    // library's failure.
    virtual void open() = 0;
    // The peer's connection failed.
    virtual void onPeerLost() = 0;

    // The steps every gateway has: Waiting runs the retry timer; Connected
    // tells the owner on entering and, on leaving, discards what is queued,
    // closes the peer's connection and tells the owner.
    virtual void leave(State current)
    {
        if (current == State::Waiting) {
            retryTimer_.stop();
        } else if (current == State::Connected) {
            clearQueues();
            peerChannel_.close();
            notifyDisconnected();
        }
    }
    virtual void enter(State next)
    {
        if (next == State::Waiting)
            retryTimer_.start(retryIntervalMs);
        else if (next == State::Connected)
            notifyConnected();
    }

    // The owner may change the state from inside the leave step (its
    // onDisconnected deactivating the gateway, or deactivating and
    // activating it): that change wins. It skips the leave step already
    // under way, and the change that ran it stores nothing afterwards.
    void setState(State next)
    {
        if (!leaving_) {
            leaving_ = true;
            try {
                leave(state_);
            } catch (...) {
                leaving_ = false;
                throw;
            }
            if (!leaving_)
                return;
        }
        leaving_ = false;
        state_ = next;
        enter(next);
    }

    // Opens the link and changes to the opened state, or to Waiting when the
    // library refuses.
    void openOrWait()
    {
        if (!openedNow())
            setState(State::Waiting);
    }

    // The peer's connection in the event loop.
    int connectionInterestMask() { return state_ == State::Connected ? connectedInterest() : 0; }
    void onConnectionReadable()
    {
        whileConnected([this] { receiveNext(peerChannel_); });
    }
    void onConnectionWritable()
    {
        whileConnected([this] { writeQueued(peerChannel_); });
    }

    ClientChannel& peerChannel() { return peerChannel_; }

private:
    // One attempt; when it succeeds, the change to the opened state.
    bool openedNow()
    {
        try {
            open();
        } catch (const AQRMPException&) {
            return false;
        }
        setState(opened_);
        return true;
    }

    template <class Step>
    void whileConnected(Step step)
    {
        if (state_ != State::Connected)
            return;
        try {
            step();
        } catch (const AQRMPException&) {
            onPeerLost();
        }
    }

    const State opened_;
    State state_ = State::Inactive;
    // The leave step of state_ is running.
    bool leaving_ = false;
    ClientChannel peerChannel_;
    io::Timer retryTimer_;
};

} // namespace qrmp::detail
