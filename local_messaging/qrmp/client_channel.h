#pragma once
// A connection of the message-passing library as a channel of the event loop.
// It is reused across connection attempts: create replaces the connection,
// close only disconnects it.

#include "libqrmp/qrmp.h"
#include "local_messaging/qrmp/message.h"
#include "runtime/channel.h"

namespace qrmp {

class ClientChannel : public io::AChannel {
public:
    // Every wait of a created connection is bounded by this (the library's
    // time unit).
    static constexpr int libraryTimeout = 1000000;

    ClientChannel() = default;
    ~ClientChannel() override;

    // Destroys the connection held so far and creates a new, unconnected one.
    // The old connection is let go even when its destroy fails (the failure
    // is thrown), so that a dead connection never blocks the next attempt.
    void create(int a, int b);
    void connectTimeout(const char* name, int timeout);
    // Creates the message's library message first when it has none; the
    // message keeps its fields.
    void send(Message& message);
    // On success the message holds what arrived; on failure it is untouched.
    void receive(Message& message);
    // Takes over a connection, destroying the one held so far. When that
    // destroy fails, the given connection is destroyed as well, so that its
    // peer learns at once that nobody serves it.
    void attach(QRMPConnection* handle);

    // Disconnects; a connection that never connected, is closed already or
    // was never created counts as closed.
    int close() override;
    // The connection's descriptor while connected, else -1.
    int descriptor() const override;

private:
    // Destroys the connection and leaves the channel without one, whatever
    // the library answers; returns that answer.
    int releaseHandle();

    QRMPConnection* handle_ = nullptr;
};

} // namespace qrmp
