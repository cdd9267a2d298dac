/*
 * Wraps socket system calls on the channel's descriptor, turning each failed call into the OS
 * exception of its errno.
 */
#include "runtime/socket_channel.h"

#include "runtime/address.h"
#include "runtime/exceptions.h"

#include <sys/socket.h>

#include <cerrno>

namespace io {

int ASocketChannel::pendingError() const
{
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so a second call returns 0.
    if (::getsockopt(descriptor(), SOL_SOCKET, SO_ERROR, &error, &size) == -1)
        throwOSError(errno);
    return error;
}

void ClientSocketChannel::create(int type, int domain, int protocol)
{
    // Closing first keeps the previous socket from leaking, and selected is reset for the new
    // socket.
    close();
    selected = false;
    adopt(::socket(domain, type, protocol));
}

void ClientSocketChannel::connect(const Address& address)
{
    const sockaddr_in& target = address.socketAddress();
    if (::connect(descriptor(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == -1)
        throwOSError(errno);
}

void ClientSocketChannel::shutdownOutput()
{
    if (::shutdown(descriptor(), SHUT_WR) == -1)
        throwOSError(errno);
}

} // namespace io
