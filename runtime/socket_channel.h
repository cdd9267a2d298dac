#pragma once
// TCP client sockets.

#include "runtime/data_channel.h"

namespace io {

class Address;

// Operations on the socket that every kind of socket channel shares.
class ASocketChannel : public virtual AChannelBase {
public:
    // The socket's pending error (SO_ERROR), 0 when none: the outcome of a
    // non-blocking connect once the socket has become writable.
    int pendingError() const;

protected:
    ASocketChannel() = default;
};

// Reads return -1 when nothing is ready; writes throw on every failure.
class ClientSocketChannel : public ADataChannel, public ASocketChannel {
public:
    // Closed until create.
    ClientSocketChannel() = default;

    // Closes the current socket, then opens a new one.
    void create(int type, int domain, int protocol);
    // On a non-blocking socket a connect under way throws OSException<115>;
    // a refused or unreachable one the UnknownOSException of its errno.
    void connect(const Address& address);
    // Ends the sending direction: the peer reads what was written, then the
    // end of the stream, while this side may still read.
    void shutdownOutput();
};

} // namespace io
