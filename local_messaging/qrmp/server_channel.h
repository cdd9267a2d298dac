#pragma once
// A server of the message-passing library as a channel of the event loop. It
// keeps one library server for its whole life and alternates between
// listening and closed.

#include "libqrmp/qrmp.h"
#include "local_messaging/qrmp/client_channel.h"
#include "runtime/channel.h"

namespace qrmp {

class ServerChannel : public io::AChannel {
public:
    // Creates the library server; its failure leaves the constructor.
    ServerChannel(int a, int b);
    ~ServerChannel() override;

    void listen(const char* name);
    // Takes the waiting peer into the peer channel, which destroys the
    // connection it held before.
    void accept(ClientChannel& peer);

    // Stops listening; a later listen reuses the server.
    int close() override;
    // The server's descriptor while listening, else -1.
    int descriptor() const override;

private:
    QRMPServer* handle_ = nullptr;
};

} // namespace qrmp
