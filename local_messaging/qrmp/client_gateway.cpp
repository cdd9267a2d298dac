#include "local_messaging/qrmp/client_gateway.h"

#include "local_messaging/qrmp/exceptions.h"
#include "runtime/event_loop.h"

namespace qrmp {

ClientGateway::ClientGateway(int a, int b) : a_(a), b_(b)
{
    io::EventLoop::instance().addIOHandler(this);
    io::EventLoop::instance().addTimerHandler(this);
}

ClientGateway::~ClientGateway()
{
    io::EventLoop::instance().removeTimerHandler(this);
    io::EventLoop::instance().removeIOHandler(this);
}

void ClientGateway::activate(const char* name)
{
    beginActivation(name);
    try {
        connect();
    } catch (const AQRMPException&) {
        setState(State::Waiting);
        return;
    }
    setState(State::Connected);
}

void ClientGateway::deactivate()
{
    checkDeactivation();
    setState(State::Inactive);
}

void ClientGateway::connect()
{
    channel_.create(a_, b_);
    channel_.connectTimeout(name(), ClientChannel::libraryTimeout);
}

void ClientGateway::onTimeout()
{
    if (state_ != State::Waiting)
        return;
    try {
        connect();
    } catch (const AQRMPException&) {
        channel_.close();
        retryTimer_.start(retryIntervalMs);
        return;
    }
    setState(State::Connected);
}

int ClientGateway::interestMask()
{
    return state_ == State::Connected ? connectedInterest() : 0;
}

template <class Step>
void ClientGateway::whileConnected(Step step)
{
    if (state_ != State::Connected)
        return;
    try {
        step();
    } catch (const AQRMPException&) {
        setState(State::Waiting);
    }
}

void ClientGateway::onReadable()
{
    whileConnected([this] { receiveNext(channel_); });
}

void ClientGateway::onWritable()
{
    whileConnected([this] { writeNext(channel_); });
}

void ClientGateway::setState(State next)
{
    leave(state_);
    state_ = next;
    enter(next);
}

void ClientGateway::leave(State current)
{
    switch (current) {
    case State::Inactive:
        break;
    case State::Waiting:
        retryTimer_.stop();
        break;
    case State::Connected:
        clearQueues();
        channel_.close();
        notifyDisconnected();
        break;
    }
}

void ClientGateway::enter(State next)
{
    switch (next) {
    case State::Inactive:
        break;
    case State::Waiting:
        channel_.close();
        retryTimer_.start(retryIntervalMs);
        break;
    case State::Connected:
        notifyConnected();
        break;
    }
}

} // namespace qrmp
