#pragma once
// Plays the navigation UI: connects to the daemon, which serves the UI's link.

#include "testing/local_peers/simulated_peer.h"

#include <string>

namespace local_peers {

class SimulatedUi : public SimulatedPeer {
public:
    explicit SimulatedUi(std::string serverName) : serverName_(std::move(serverName)) {}

    // Connects, trying again until the daemon listens or the time is up;
    // whether connected (true at once when already connected). A name or
    // runtime folder that can never work throws PeerError.
    bool connect(Milliseconds timeout);

private:
    std::string serverName_;
};

} // namespace local_peers
