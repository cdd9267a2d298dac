#pragma once
// Plays the modem manager: serves a name and takes the daemon's connection.
// It keeps listening while connected, so a daemon that reconnects is taken
// at once; the newest link replaces the previous one.

#include "testing/local_peers/simulated_peer.h"

#include <string>

namespace local_peers {

class SimulatedModemManager : public SimulatedPeer {
public:
    explicit SimulatedModemManager(std::string name) : name_(std::move(name)), server_(newServer()) {}

    // Throws PeerError, among others when a live server holds the name.
    void listen();
    void stopListening();
    bool isListening() const { return QRMPServerValidate(server_.get()) == 0; }

private:
    int listenDescriptor() const override { return descriptorOf(server_.get()); }
    void onListenReadable() override;

    std::string name_;
    ServerHandle server_;
};

} // namespace local_peers
