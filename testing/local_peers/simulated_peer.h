#pragma once
// What both simulated peers share: one link to the daemon at a time, a record
// of every message received on it, and waits that keep pumping the link.

#include "runtime/non_copyable.h"
#include "testing/local_peers/library_handles.h"
#include "testing/local_peers/peer_message.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace local_peers {

class SimulatedPeer : public NonCopyable {
public:
    using Milliseconds = std::chrono::milliseconds;

    virtual ~SimulatedPeer() = default;

    bool isConnected() const { return connection_ != nullptr; }
    // Links that came up so far; a reconnect shows as a higher count.
    int connections() const { return connections_; }

    // Throws PeerError when not connected or the library refuses; a lost peer
    // also ends the link.
    void send(const PeerMessage& message);
    // Bytes of what this side sent that the daemon has not read yet: 0 once
    // the daemon has taken every message, whether or not this side reads.
    // Throws PeerError when not connected, std::system_error when the socket
    // cannot tell.
    size_t sentNotTaken() const;
    // Waits up to the time-out for traffic, then records every message that
    // waits and notices the daemon closing the link.
    void pump(Milliseconds timeout);
    // Records one message at most, waiting up to the time-out for it: a peer
    // that reads slowly. Whether one was taken.
    bool takeOne(Milliseconds timeout);
    // Pumps until the condition holds or the time is up; whether it holds.
    bool waitFor(const std::function<bool()>& condition, Milliseconds timeout);
    // The first recorded message that matches, pumping until one arrives or
    // the time is up.
    std::optional<PeerMessage> waitForMessage(const std::function<bool(const PeerMessage&)>& match,
                                              Milliseconds timeout);

    const std::vector<PeerMessage>& received() const { return received_; }
    void clearReceived() { received_.clear(); }

    // Ends the current link, if any.
    void disconnect() { connection_.reset(); }

protected:
    // Takes over a new link, ending the previous one.
    void attach(ConnectionHandle connection);
    // A further descriptor to wait on (a listening server) and what to do when
    // it turns readable.
    virtual int listenDescriptor() const { return -1; }
    virtual void onListenReadable() {}

private:
    // Receives and records one message; false when the link ended instead.
    bool receiveOne();
    void receiveWaiting();

    ConnectionHandle connection_;
    std::vector<PeerMessage> received_;
    int connections_ = 0;
};

} // namespace local_peers
