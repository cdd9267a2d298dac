/*
 * Binds ClientChannel to the reconnecting gateway base. Construction registers with the event loop
 * and destruction unregisters in reverse order. open creates and connects with the stored a_ and
 * b_. Entering Waiting closes the connection before the base changes state.
 */
#include "local_messaging/qrmp/client_gateway.h"

#include "runtime/event_loop.h"

namespace qrmp {

ClientGateway::ClientGateway(int a, int b) : AReconnectingGateway(State::Connected), a_(a), b_(b)
{
    io::EventLoop::instance().addIOHandler(this);
    io::EventLoop::instance().addTimerHandler(this);
}

ClientGateway::~ClientGateway()
{
    io::EventLoop::instance().removeTimerHandler(this);
    io::EventLoop::instance().removeIOHandler(this);
}

void ClientGateway::open()
{
    peerChannel().create(a_, b_);
    peerChannel().connectTimeout(name(), ClientChannel::libraryTimeout);
}

void ClientGateway::enter(State next)
{
    if (next == State::Waiting)
        peerChannel().close();
    AReconnectingGateway::enter(next);
}

} // namespace qrmp
