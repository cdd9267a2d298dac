#include "local_messaging/qrmp/server_gateway.h"

#include "local_messaging/qrmp/exceptions.h"
#include "runtime/event_loop.h"

namespace qrmp {

ServerGateway::ServerGateway(int a, int b)
    : AReconnectingGateway(State::Listening),
      serverChannel_(a, b),
      connectionHandler_(this, &peerChannel(), &ServerGateway::connectionInterestMask,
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

void ServerGateway::open()
{
    serverChannel_.listen(name());
}

int ServerGateway::listenerInterestMask()
{
    return state() == State::Listening ? io::AIOEventHandler::readInterest : 0;
}

void ServerGateway::onListenerReadable()
{
    if (state() != State::Listening)
        return;
    // A peer that cannot be taken is gone already; the next one is awaited.
    try {
        serverChannel_.accept(peerChannel());
    } catch (const AQRMPException&) {
        return;
    }
    setState(State::Connected);
}

void ServerGateway::onPeerLost()
{
    openOrWait();
    // The owner's onDisconnected may have changed the state meanwhile (and
    // won): listening is for Listening only, and must not hold the name.
    if (state() != State::Listening && serverChannel_.isValid())
        serverChannel_.close();
}

void ServerGateway::leave(State current)
{
    if (current == State::Listening)
        serverChannel_.close();
    else
        AReconnectingGateway::leave(current);
}

} // namespace qrmp
