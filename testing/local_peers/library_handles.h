#pragma once
// Owning handles of the message-passing library and the one way the peers
// turn its failures into exceptions.

#include "libqrmp/qrmp.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace local_peers {

// A library call that failed, with the library's code.
class PeerError : public std::runtime_error {
public:
    PeerError(const std::string& call, int code);
    int code() const { return code_; }

private:
    int code_;
};

// Throws PeerError unless the result is 0.
void check(int result, const char* call);

struct ConnectionDeleter {
    void operator()(QRMPConnection* connection) const { QRMPConnectionDestroy(connection); }
};
struct ServerDeleter {
    void operator()(QRMPServer* server) const { QRMPServerDestroy(server); }
};
struct MessageDeleter {
    void operator()(QRMPMessage* message) const { QRMPMessageDestroy(message); }
};

using ConnectionHandle = std::unique_ptr<QRMPConnection, ConnectionDeleter>;
using ServerHandle = std::unique_ptr<QRMPServer, ServerDeleter>;
using MessageHandle = std::unique_ptr<QRMPMessage, MessageDeleter>;

// Every wait of the peers' library calls is bounded by this (microseconds).
constexpr int libraryTimeoutUs = 1000000;

ConnectionHandle newConnection();
ServerHandle newServer();
MessageHandle newMessage();

// The descriptor to wait on, read where the library keeps it, as the daemon
// reads it; -1 when not connected or not listening.
int descriptorOf(const QRMPConnection* connection);
int descriptorOf(const QRMPServer* server);

} // namespace local_peers
