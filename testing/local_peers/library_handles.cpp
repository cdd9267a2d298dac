/*
 * Wraps the library's create calls so each new connection, server or message comes back in an
 * owning handle, with any nonzero creation code turned by check into a PeerError that names the
 * call and the code. It also reads a wait descriptor out of a connection or server, but only after
 * that object passes the library's validation.
 */
#include "testing/local_peers/library_handles.h"

#include <cstdint>
#include <cstring>

namespace local_peers {

PeerError::PeerError(const std::string& call, int code)
    : std::runtime_error(call + " failed with " + std::to_string(code)), code_(code)
{
}

void check(int result, const char* call)
{
    if (result != 0)
        throw PeerError(call, result);
}

ConnectionHandle newConnection()
{
    QRMPConnection* connection = nullptr;
    check(QRMPConnectionCreate(&connection, libraryTimeoutUs, 1, 1), "QRMPConnectionCreate");
    return ConnectionHandle(connection);
}

ServerHandle newServer()
{
    QRMPServer* server = nullptr;
    check(QRMPServerCreate(&server, libraryTimeoutUs, 1, 2), "QRMPServerCreate");
    return ServerHandle(server);
}

MessageHandle newMessage()
{
    QRMPMessage* message = nullptr;
    check(QRMPMessageCreate(&message), "QRMPMessageCreate");
    return MessageHandle(message);
}

namespace {

int32_t descriptorAt(const void* handle, std::size_t offset)
{
    int32_t descriptor;
    // memcpy copies the four bytes at the offset, so the read needs no int32_t alignment at that
    // address.
    std::memcpy(&descriptor, static_cast<const unsigned char*>(handle) + offset, sizeof descriptor);
    return descriptor;
}

} // namespace

int descriptorOf(const QRMPConnection* connection)
{
    return QRMPConnectionValidate(connection) == 0
        ? descriptorAt(connection, QRMP_CONNECTION_DESCRIPTOR_OFFSET)
        : -1;
}

int descriptorOf(const QRMPServer* server)
{
    return QRMPServerValidate(server) == 0 ? descriptorAt(server, QRMP_SERVER_DESCRIPTOR_OFFSET) : -1;
}

} // namespace local_peers
