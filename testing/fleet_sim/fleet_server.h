#pragma once
// A simulated fleet server on 127.0.0.1 for tests, demos and benchmarks: it
// accepts one device at a time, answers its login, acknowledges its
// acknowledged data units and records every PDU it receives, in order. Like
// the daemon, it tells a repeat by the last 32 references it accepted
// (reference 0 empties that history and is always new), across connections,
// and counts the units it would take as new a second time.
//
// Nothing runs in the background: the owner drives the server with pump() or
// waitFor(), and every call must come from that one thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/fleet_sim/node.h"
#include "testing/fleet_sim/pdu.h"

namespace fleetsim {

struct ReceivedPdu {
    uint32_t connection; // 1 for the first device accepted, then counting up
    std::chrono::steady_clock::time_point at;
    Bytes raw;                      // the frame's content, byte for byte
    std::optional<Pdu> pdu;         // nullopt when the PDU did not parse
    std::optional<Message> message; // a data unit's payload, when it decoded
    std::string error;              // why the PDU or its payload did not decode
};

// One line for a log: the PDU kind, its fields and the decoded message.
std::string describe(const ReceivedPdu& received);

struct FleetServerOptions {
    // A device counts as logged in only once the server's login PDU arrives.
    bool answerLogin = true;
    std::string loginIdentity;                       // option 1 of the answer
    std::optional<uint16_t> keepAliveSeconds = 3600; // option 3; nullopt leaves it out
    // Acknowledge every acknowledged data unit at once with a count of 1;
    // false holds the acknowledgements back until acknowledgeOwed().
    bool autoAcknowledge = true;
    // Receives one line per PDU received or sent and per connection change.
    std::function<void(const std::string&)> log;
    // Without autoAcknowledge: acknowledge each acknowledged data unit only
    // once the next one arrives, as a server that lags by one unit does.
    bool acknowledgeOnNext = false;
};

class FleetServer {
public:
    explicit FleetServer(FleetServerOptions options = {});
    ~FleetServer();
    FleetServer(const FleetServer&) = delete;
    FleetServer& operator=(const FleetServer&) = delete;

    // The port chosen when listening began; kept while refusing connections.
    uint16_t port() const { return port_; }

    // Waits up to timeoutMs for the sockets, then handles whatever is ready:
    // a new device, received frames, pending output.
    void pump(int timeoutMs);
    // Pumps until done() holds or timeoutMs have passed; returns done().
    bool waitFor(const std::function<bool()>& done, int timeoutMs);

    bool connected() const { return connection_ != -1; }
    // The device's login PDU has arrived on the current connection.
    bool loginReceived() const;
    uint32_t connections() const { return connectionCount_; } // accepted so far

    // Sending to the connected device; without one these throw std::logic_error.
    void send(const Message& message, bool acknowledged);
    void sendPayload(const Bytes& payload, bool acknowledged); // payload bytes as given
    void sendAck(uint8_t count = 1);
    void sendKeepAlive();
    void sendLogin(); // the login answer as configured
    void sendRaw(const Bytes& bytes); // written as they are, no frame added

    void setAnswerLogin(bool answer) { options_.answerLogin = answer; }
    void setAutoAcknowledge(bool acknowledge) { options_.autoAcknowledge = acknowledge; }
    void setAcknowledgeOnNext(bool acknowledge) { options_.acknowledgeOnNext = acknowledge; }
    // Acknowledged data units received on this connection and not yet acknowledged.
    uint32_t acknowledgementsOwed() const { return owed_; }
    // Acknowledges everything owed, in PDUs of at most 255 each.
    void acknowledgeOwed();
    // Acknowledges the oldest count of those owed (all when fewer are), the
    // same way: a server that acknowledges a little at a time.
    void acknowledge(uint32_t count);

    // Closes the connection now; output not yet written is discarded.
    void dropConnection();
    // Writes the first half of the frame for this PDU, then closes.
    void dropMidFrame(const Bytes& pdu);
    // Stops listening, so that connects fail with ECONNREFUSED; false listens
    // again on the same port.
    void refuseConnections(bool refuse);

    const std::vector<ReceivedPdu>& received() const { return received_; }
    size_t count(PduType type) const;
    // The data units the device acknowledged: the counts of its Ack PDUs, on
    // every connection, or on the one given.
    uint32_t acknowledgedByDevice(std::optional<uint32_t> connection = std::nullopt) const;
    // Acknowledged data units carrying a reference that the history did not
    // hold but whose bytes the server had accepted before: copies taken as new.
    uint32_t copiesTakenAsNew() const { return copies_; }
    // Those the history recognised as repeats.
    uint32_t repeatsRecognised() const { return repeats_; }
    static constexpr size_t referenceHistory = 32;
    std::vector<Message> messages() const;            // decoded data units, in order
    std::vector<Message> messages(uint16_t id) const; // those with this id
    void clearRecord() { received_.clear(); }

private:
    void listenOn(uint16_t port);
    void accept();
    void readAvailable(bool react);
    void handleFrame(Bytes raw, bool react);
    void queue(const Bytes& bytes, const std::string& what);
    void flush();
    void closeConnection(const std::string& reason, bool drainFirst);
    void recordReference(const ReceivedPdu& received);
    void requireConnection() const;
    void log(const std::string& line) const;

    FleetServerOptions options_;
    int listener_ = -1;
    uint16_t port_ = 0;
    int connection_ = -1;
    uint32_t connectionCount_ = 0;
    FrameCutter cutter_;
    Bytes outbox_;
    bool closeWhenFlushed_ = false;
    uint32_t owed_ = 0;
    std::vector<ReceivedPdu> received_;
    std::deque<uint32_t> history_;
    std::set<Bytes> accepted_;
    uint32_t copies_ = 0;
    uint32_t repeats_ = 0;
};

} // namespace fleetsim
