#include "local_messaging/qrmp/server_gateway.h"

#include "local_messaging/qrmp/exceptions.h"
#include "runtime/event_loop.h"

namespace qrmp {

ServerGateway::ServerGateway(int a, int b)
    : serverChannel_(a, b),
      connectionHandler_(this, &peerChannel_, &ServerGateway::connectionInterestMask,
                         &ServerGateway::onConnectionReadable, &ServerGateway::onConnectionWritable),
      listenerHandler_(this, &serverChannel_, &ServerGateway::listenerInterestMask,
                       &ServerGateway::onListenerReadable)
{
    io::EventLoop::instance().addIOHandler(&connectionHandler_);
    io::EventLoop::instance().addIOHandler(&listenerHandler_);
    io::EventLoop::instance().addTimerHandler(this);
}

ServerGateway::~ServerGateway()
{
    io::EventLoop::instance().removeTimerHandler(this);
    io::EventLoop::instance().removeIOHandler(&listenerHandler_);
    io::EventLoop::instance().removeIOHandler(&connectionHandler_);
}

void ServerGateway::activate(const char* name)
{
    beginActivation(name);
    listenOrWait();
}

void ServerGateway::deactivate()
{
    checkDeactivation();
    setState(State::Inactive);
}

void ServerGateway::listenOrWait()
{
    try {
        serverChannel_.listen(name());
    } catch (const AQRMPException&) {
        setState(State::Waiting);
        return;
    }
    setState(State::Listening);
}

void ServerGateway::onTimeout()
{
    if (state_ != State::Waiting)
        return;
    try {
        serverChannel_.listen(name());
    } catch (const AQRMPException&) {
        retryTimer_.start(retryIntervalMs);
        return;
    }
    setState(State::Listening);
}

int ServerGateway::listenerInterestMask()
{
    return state_ == State::Listening ? io::AIOEventHandler::readInterest : 0;
}

void ServerGateway::onListenerReadable()
{
    if (state_ != State::Listening)
        return;
    // A peer that cannot be taken is gone already; the next one is awaited.
    try {
        serverChannel_.accept(peerChannel_);
    } catch (const AQRMPException&) {
        return;
    }
    setState(State::Connected);
}

int ServerGateway::connectionInterestMask()
{
    return state_ == State::Connected ? connectedInterest() : 0;
}

template <class Step>
void ServerGateway::whileConnected(Step step)
{
    if (state_ != State::Connected)
        return;
    try {
        step();
    } catch (const AQRMPException&) {
        // The peer is lost: the next one may connect at once.
        listenOrWait();
    }
}

void ServerGateway::onConnectionReadable()
{
    whileConnected([this] { receiveNext(peerChannel_); });
}

void ServerGateway::onConnectionWritable()
{
    whileConnected([this] { writeNext(peerChannel_); });
}

void ServerGateway::setState(State next)
{
    leave(state_);
    state_ = next;
    enter(next);
}

void ServerGateway::leave(State current)
{
    switch (current) {
    case State::Inactive:
        break;
    case State::Waiting:
        retryTimer_.stop();
        break;
    case State::Listening:
        serverChannel_.close();
        break;
    case State::Connected:
        clearQueues();
        peerChannel_.close();
        notifyDisconnected();
        break;
    }
}

void ServerGateway::enter(State next)
{
    switch (next) {
    case State::Inactive:
    case State::Listening:
        break;
    case State::Waiting:
        retryTimer_.start(retryIntervalMs);
        break;
    case State::Connected:
        notifyConnected();
        break;
    }
}

} // namespace qrmp
