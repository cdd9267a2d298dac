/*
 * Runs one peer's side of the link without threads: pump polls the connection and any listening
 * descriptor, then drains waiting messages into received_ or lets the subclass accept. waitFor and
 * waitForMessage run pump in slices of at most 20 ms until a condition holds or the deadline
 * passes. takeOne reads a single message, and send encodes a message and passes it to
 * QRMPConnectionSendBlocking. A failed receive, or EOF on send, calls disconnect.
 */
#include "testing/local_peers/simulated_peer.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>

#include <algorithm>
#include <system_error>

namespace local_peers {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices so that a condition that does not depend on this
// peer's traffic (another peer, a child process) is still looked at often.
constexpr std::chrono::milliseconds waitSlice{20};

bool readableNow(int descriptor)
{
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

} // namespace

void SimulatedPeer::attach(ConnectionHandle connection)
{
    connection_ = std::move(connection);
    ++connections_;
}

void SimulatedPeer::send(const PeerMessage& message)
{
    if (!isConnected())
        throw PeerError("QRMPConnectionSendBlocking", QRMP_E_NOT_CONNECTED);
    MessageHandle encoded = message.toLibrary();
    int result = QRMPConnectionSendBlocking(connection_.get(), encoded.get());
    // EOF first disconnects the peer, then check still throws, so the caller sees the failure.
    if (result == QRMP_E_EOF)
        disconnect();
    check(result, "QRMPConnectionSendBlocking");
}

bool SimulatedPeer::receiveOne()
{
    QRMPMessage* raw = nullptr;
    if (QRMPConnectionReceiveBlocking(connection_.get(), &raw) != 0) {
        disconnect();
        return false;
    }
    MessageHandle message(raw);
    received_.push_back(PeerMessage::fromLibrary(*message));
    return true;
}

size_t SimulatedPeer::sentNotTaken() const
{
    if (!isConnected())
        throw PeerError("sentNotTaken", QRMP_E_NOT_CONNECTED);
    // A local socket counts what it sent against itself until the receiver
    // has read it.
    int bytes = 0;
    if (::ioctl(descriptorOf(connection_.get()), SIOCOUTQ, &bytes) != 0)
        throw std::system_error(errno, std::generic_category(), "ioctl SIOCOUTQ");
    return static_cast<size_t>(bytes);
}

void SimulatedPeer::receiveWaiting()
{
    // Reads one message, then keeps going only while more bytes are already readable, so a burst
    // is drained without blocking on an empty socket.
    while (receiveOne() && readableNow(descriptorOf(connection_.get()))) {
    }
}

bool SimulatedPeer::takeOne(Milliseconds timeout)
{
    if (!isConnected())
        return false;
    pollfd entry{descriptorOf(connection_.get()), POLLIN, 0};
    // Reads at most one message: false on a timeout, a poll error or a failed receive.
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0 && receiveOne();
}

void SimulatedPeer::pump(Milliseconds timeout)
{
    pollfd entries[2];
    nfds_t count = 0;
    const int connectionDescriptor = isConnected() ? descriptorOf(connection_.get()) : -1;
    const int serverDescriptor = listenDescriptor();
    // A -1 descriptor gets no entry; with none, poll just sleeps out the timeout.
    for (int descriptor : {connectionDescriptor, serverDescriptor}) {
        if (descriptor >= 0)
            entries[count++] = pollfd{descriptor, POLLIN, 0};
    }
    if (::poll(entries, count, static_cast<int>(timeout.count())) <= 0)
        return;
    for (nfds_t i = 0; i < count; ++i) {
        if (entries[i].revents == 0)
            continue;
        if (entries[i].fd == connectionDescriptor)
            receiveWaiting();
        else
            onListenReadable();
    }
}

bool SimulatedPeer::waitFor(const std::function<bool()>& condition, Milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // The added millisecond keeps truncation from making a zero wait: with 0.4 ms left the
        // cast gives 0 and the slice becomes 1 ms, not a busy spin.
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - now) + Milliseconds(1);
        pump(std::min<Milliseconds>(left, waitSlice));
    }
}

std::optional<PeerMessage> SimulatedPeer::waitForMessage(const std::function<bool(const PeerMessage&)>& match,
                                                         Milliseconds timeout)
{
    std::optional<PeerMessage> found;
    waitFor(
        [&] {
            // The whole received_ list is searched each time and nothing is removed, so the
            // earliest match wins and the same message can match again later.
            auto it = std::find_if(received_.begin(), received_.end(), match);
            if (it != received_.end())
                found = *it;
            return found.has_value();
        },
        timeout);
    return found;
}

} // namespace local_peers
