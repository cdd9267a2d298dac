/*
 * A loopback TCP server that plays the fleet side for one device connection at a time. pump polls
 * either the live connection or the listener: it accepts, feeds read bytes through the FrameCutter
 * into handleFrame, and writes out the outbox. Each frame is parsed, logged and stored in
 * received_, which outlives connections and tags entries with the connection's number.
 * Acknowledged data frames have their reference checked against a bounded history, and the options
 * decide whether logins and data are answered at once. Sends go through queue, which appends to
 * the outbox and flushes; what the socket does not take leaves on a later writable pump.
 */
#include "testing/fleet_sim/fleet_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "runtime/exceptions.h"
#include "testing/fleet_sim/message_text.h"
#include "testing/fleet_sim/node_codec.h"

namespace fleetsim {

namespace {

// Adds O_NONBLOCK to the existing flags; a failure to read or to set them throws the OS error.
void setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) {
        throwOSError(errno);
    }
}

// Without this, a small PDU written while the previous one is still
// unacknowledged by the device's TCP waits up to its delayed-ack time (40 ms
// and more): an acknowledgement the server has sent could still be in transit
// when a test moves the daemon's clock past its ack timeout.
void sendAtOnce(int fd) {
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == -1) {
        throwOSError(errno);
    }
}

std::string dataKind(bool acknowledged) {
    return pduTypeName(acknowledged ? PduType::DataAck : PduType::Data);
}

// Extra fields for a log line: the identity and keep-alive of a login, the count of an ack; other
// types add nothing.
std::string describeFields(const Pdu& pdu) {
    switch (pdu.type) {
    case PduType::Login:
        return " identity=\"" + pdu.login.identity + "\" keep-alive=" +
               std::to_string(pdu.login.keepAliveSeconds) + "s";
    case PduType::Ack:
        return " " + std::to_string(pdu.ackCount);
    default:
        return "";
    }
}

} // namespace

// One log line: the connection number, then the parse error, or the type with its fields and
// either the decoded message or the payload's decode error. An unparsable frame on the second
// connection reads "[2] invalid PDU (...)".
std::string describe(const ReceivedPdu& received) {
    std::string line = "[" + std::to_string(received.connection) + "] ";
    if (!received.pdu) {
        return line + "invalid PDU (" + received.error + ")";
    }
    line += pduTypeName(received.pdu->type) + describeFields(*received.pdu);
    if (received.message) {
        line += " " + describe(*received.message);
    } else if (!received.error.empty()) {
        line += " undecodable payload (" + received.error + ")";
    }
    return line;
}

// Port 0 lets the kernel pick a free loopback port, which listenOn then stores in port_.
FleetServer::FleetServer(FleetServerOptions options) : options_(std::move(options)) { listenOn(0); }

FleetServer::~FleetServer() {
    if (connection_ != -1) {
        ::close(connection_);
    }
    if (listener_ != -1) {
        ::close(listener_);
    }
}

// getsockname reads back the port actually bound, so that refuseConnections can later reopen on
// the same one; SO_REUSEADDR lets that rebind succeed while old connections are still in
// TIME_WAIT. On failure errno is saved before close can change it, and the socket is closed before
// throwing.
void FleetServer::listenOn(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        throwOSError(errno);
    }
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == -1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == -1 || listen(fd, 8) == -1 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == -1) {
        const int error = errno;
        ::close(fd);
        throwOSError(error);
    }
    listener_ = fd;
    port_ = ntohs(address.sin_port);
}

// Closing the listener refuses new connects but leaves an established connection alone; refusing
// while already refused, or allowing while listening, does nothing.
void FleetServer::refuseConnections(bool refuse) {
    if (refuse && listener_ != -1) {
        ::close(listener_);
        listener_ = -1;
    } else if (!refuse && listener_ == -1) {
        listenOn(port_);
    }
}

// Waits at most timeoutMs on one descriptor. With a connection, write readiness is watched only
// while the outbox holds bytes; without a connection or a listener, poll just sleeps. A pass that
// accepts does not read; the new connection's bytes wait for the next pump.
void FleetServer::pump(int timeoutMs) {
    // One device at a time: the next one waits in the backlog.
    const bool accepting = connection_ == -1 && listener_ != -1;
    pollfd watched{-1, 0, 0};
    if (connection_ != -1) {
        watched = {connection_, static_cast<short>(POLLIN | (outbox_.empty() ? 0 : POLLOUT)), 0};
    } else if (accepting) {
        watched = {listener_, POLLIN, 0};
    }
    // A negative descriptor is ignored by poll, which then only waits.
    if (::poll(&watched, 1, timeoutMs) <= 0) {
        return; // timed out, or interrupted: nothing is ready
    }
    if (accepting) {
        accept();
        return;
    }
    // HUP and ERR also go to readAvailable, whose recv then reports the end or the error and
    // closes the connection.
    if (watched.revents & (POLLIN | POLLHUP | POLLERR)) {
        readAvailable(true);
    }
    // Reading may have closed the connection, so flush is tried only if it is still open.
    if (connection_ != -1 && (watched.revents & POLLOUT)) {
        flush();
    }
}

// done is checked before each pump, so a condition already true returns true without pumping. With
// timeoutMs 25 the pumps wait about 10, 10 and then 5 ms.
bool FleetServer::waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return false;
        }
        // Short waits, so that a condition set outside the sockets is seen soon.
        pump(static_cast<int>(left < 10 ? left : 10));
    }
    return true;
}

// Per-connection state starts afresh here. connectionCount_ numbers connections from 1, and that
// number tags every frame received from now on.
void FleetServer::accept() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd == -1) {
        return; // the device gave up before it was accepted
    }
    setNonBlocking(fd);
    sendAtOnce(fd);
    connection_ = fd;
    ++connectionCount_;
    cutter_ = FrameCutter();
    outbox_.clear();
    closeWhenFlushed_ = false;
    owed_ = 0;
    log("[" + std::to_string(connectionCount_) + "] connected");
}

// Reads until the socket would block or the connection ends. With react false, as when draining
// before a close, frames are stored and logged but not answered. A frame answered earlier in the
// same chunk can close the connection through a failed write, so later frames in that chunk are
// not answered.
void FleetServer::readAvailable(bool react) {
    uint8_t chunk[4096];
    while (connection_ != -1) {
        const ssize_t n = ::recv(connection_, chunk, sizeof chunk, 0);
        if (n > 0) {
            for (Bytes& raw : cutter_.feed(chunk, static_cast<size_t>(n))) {
                handleFrame(std::move(raw), react && connection_ != -1);
            }
        } else if (n == 0) {
            closeConnection(cutter_.midFrame() ? "closed by the device mid-frame" : "closed by the device",
                            false);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else {
            closeConnection(std::string("read failed: ") + std::strerror(errno), false);
        }
    }
}

// A parse error leaves pdu or message empty and sets error; the entry is still logged and stored.
// Only parsed frames get answers. If answerLogin is set, a login is answered with the server's
// login. Each acknowledged data frame adds one to owed_. With autoAcknowledge, owed_ is
// acknowledged at once. With acknowledgeOnNext, everything but the newest is acknowledged, so with
// 3 owed an ack of 2 goes out and 1 stays owed.
void FleetServer::handleFrame(Bytes raw, bool react) {
    ReceivedPdu entry{connectionCount_, std::chrono::steady_clock::now(), std::move(raw), {}, {}, {}};
    try {
        entry.pdu = parsePdu(entry.raw);
        if (entry.pdu->type == PduType::Data || entry.pdu->type == PduType::DataAck) {
            entry.message = decodeMessage(entry.pdu->payload);
        }
    } catch (const ParseException& e) {
        entry.error = e.what();
    }
    log("<- " + describe(entry));
    received_.push_back(std::move(entry));
    const ReceivedPdu& stored = received_.back();
    recordReference(stored);
    if (!react || !stored.pdu) {
        return;
    }
    if (stored.pdu->type == PduType::Login && options_.answerLogin) {
        sendLogin();
    } else if (stored.pdu->type == PduType::DataAck) {
        ++owed_;
        if (options_.autoAcknowledge) {
            acknowledgeOwed();
        } else if (options_.acknowledgeOnNext && owed_ > 1) {
            acknowledge(owed_ - 1);
        }
    }
}

// Only decoded acknowledged data with a reference is tracked. Reference 0 clears the history and
// is then recorded. A reference still in the last referenceHistory entries counts as a repeat and
// is not recorded again. A reference new to the history whose exact payload was accepted before
// counts as a copy; accepted_ keeps every accepted payload.
void FleetServer::recordReference(const ReceivedPdu& received) {
    if (!received.pdu || received.pdu->type != PduType::DataAck || !received.message) {
        return;
    }
    const std::optional<uint32_t> reference = received.message->reference();
    if (!reference) {
        return;
    }
    if (*reference == 0) {
        history_.clear();
    } else if (std::find(history_.begin(), history_.end(), *reference) != history_.end()) {
        ++repeats_;
        return;
    }
    history_.push_back(*reference);
    if (history_.size() > referenceHistory) {
        history_.pop_front();
    }
    if (!accepted_.insert(received.pdu->payload).second) {
        ++copies_;
        log("   a copy taken as new: reference " + std::to_string(*reference));
    }
}

void FleetServer::requireConnection() const {
    if (connection_ == -1) {
        throw std::logic_error("no device is connected");
    }
}

// Throws logic_error without a connection. Otherwise logs, appends and tries to send at once; the
// rest waits for a writable pump.
void FleetServer::queue(const Bytes& bytes, const std::string& what) {
    requireConnection();
    log("-> [" + std::to_string(connectionCount_) + "] " + what);
    outbox_.insert(outbox_.end(), bytes.begin(), bytes.end());
    flush();
}

// MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. Any result other
// than progress, EINTR or would-block closes the connection. Once the outbox is empty and a close
// is pending, the connection is closed, which is how dropMidFrame cuts a frame.
void FleetServer::flush() {
    while (connection_ != -1 && !outbox_.empty()) {
        const ssize_t n = ::send(connection_, outbox_.data(), outbox_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            outbox_.erase(outbox_.begin(), outbox_.begin() + n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return; // the rest goes when the socket is writable again
        } else {
            closeConnection(std::string("write failed: ") + std::strerror(errno), false);
        }
    }
    if (connection_ != -1 && closeWhenFlushed_) {
        closeConnection("dropped mid-frame", true);
    }
}

void FleetServer::send(const Message& message, bool acknowledged) {
    queue(frame(dataPdu(encode(message), acknowledged)), dataKind(acknowledged) + " " + describe(message));
}

void FleetServer::sendPayload(const Bytes& payload, bool acknowledged) {
    queue(frame(dataPdu(payload, acknowledged)),
          dataKind(acknowledged) + " raw payload of " + std::to_string(payload.size()) + " bytes");
}

void FleetServer::sendAck(uint8_t count) { queue(frame(ackPdu(count)), "ack " + std::to_string(count)); }

void FleetServer::sendKeepAlive() { queue(frame(keepAlivePdu()), "keep-alive"); }

void FleetServer::sendLogin() {
    queue(frame(loginPdu(options_.loginIdentity, options_.keepAliveSeconds)),
          "login keep-alive=" +
              (options_.keepAliveSeconds ? std::to_string(*options_.keepAliveSeconds) + "s" : "absent"));
}

void FleetServer::sendRaw(const Bytes& bytes) {
    queue(bytes, "raw " + std::to_string(bytes.size()) + " bytes");
}

void FleetServer::acknowledgeOwed() { acknowledge(owed_); }

// Acknowledges at most what is owed, in PDUs of at most 255 since the count is one byte: 300 owed
// gives "ack 255" then "ack 45". It stops early if a send closes the connection.
void FleetServer::acknowledge(uint32_t count) {
    uint32_t left = count < owed_ ? count : owed_;
    while (left > 0 && connection_ != -1) {
        const uint8_t pduCount = static_cast<uint8_t>(left < 255 ? left : 255);
        owed_ -= pduCount;
        left -= pduCount;
        sendAck(pduCount);
    }
}

// Closes with draining, so the device sees an orderly close rather than a reset.
void FleetServer::dropConnection() {
    requireConnection();
    closeConnection("dropped by the server", true);
}

// Sends the first half of the framed PDU, rounded down, and marks the close for flush: an 11-byte
// frame sends 5 bytes and then closes.
void FleetServer::dropMidFrame(const Bytes& pdu) {
    requireConnection();
    const Bytes whole = frame(pdu);
    closeWhenFlushed_ = true;
    queue(Bytes(whole.begin(), whole.begin() + whole.size() / 2),
          "first " + std::to_string(whole.size() / 2) + " of " + std::to_string(whole.size()) +
              " frame bytes, then close");
}

// received_ and owed_ stay as they are; the outbox and any pending close are discarded.
void FleetServer::closeConnection(const std::string& reason, bool drainFirst) {
    if (drainFirst) {
        // Unread input would turn the close into a reset, which the device
        // counts as a socket error instead of the server closing the link.
        readAvailable(false);
        if (connection_ == -1) {
            return; // the device closed the link while it was drained
        }
    }
    ::close(connection_);
    connection_ = -1;
    outbox_.clear();
    closeWhenFlushed_ = false;
    log("[" + std::to_string(connectionCount_) + "] " + reason);
}

// Counts across every connection, including frames that failed to parse but have a PDU.
size_t FleetServer::count(PduType type) const {
    size_t n = 0;
    for (const ReceivedPdu& entry : received_) {
        n += entry.pdu && entry.pdu->type == type;
    }
    return n;
}

// Sums the device's ack counts on the given connection number, or on all connections when none is
// given.
uint32_t FleetServer::acknowledgedByDevice(std::optional<uint32_t> connection) const {
    uint32_t n = 0;
    for (const ReceivedPdu& entry : received_) {
        if (entry.pdu && entry.pdu->type == PduType::Ack && (!connection || entry.connection == *connection))
            n += entry.pdu->ackCount;
    }
    return n;
}

// Walks back only through entries of the current connection, so a login from an earlier connection
// does not count; false without a connection.
bool FleetServer::loginReceived() const {
    if (connection_ == -1) {
        return false;
    }
    for (auto it = received_.rbegin(); it != received_.rend() && it->connection == connectionCount_; ++it) {
        if (it->pdu && it->pdu->type == PduType::Login) {
            return true;
        }
    }
    return false;
}

// Decoded messages from every connection, in arrival order.
std::vector<Message> FleetServer::messages() const {
    std::vector<Message> result;
    for (const ReceivedPdu& entry : received_) {
        if (entry.message) {
            result.push_back(*entry.message);
        }
    }
    return result;
}

std::vector<Message> FleetServer::messages(uint16_t id) const {
    std::vector<Message> result;
    for (const Message& message : messages()) {
        if (message.id() == id) {
            result.push_back(message);
        }
    }
    return result;
}

// Without a log callback, lines are dropped.
void FleetServer::log(const std::string& line) const {
    if (options_.log) {
        options_.log(line);
    }
}

} // namespace fleetsim
