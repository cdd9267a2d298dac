/*
 * Implements the states of a gateway's server link. activate leads to a connect attempt, then
 * WaitTCPState, which sends the login once the socket is writable. WaitLoginState waits up to two
 * minutes for the server's login, and ConnectedState then writes acknowledgements, queued messages
 * and keep-alives from flow_ while timers watch for silence and missing acknowledgements. Failures
 * go through retry to RetryTCPState, which closes the socket and reconnects after a randomised
 * wait. ClosingState half-closes the link when refused units are due and waits for the server to
 * close. Every state is a shared singleton, and all per-link data lives in the Gateway.
 */
#include "fleet_server/link/connection_states.h"

#include "fleet_server/link/gateway.h"
#include "runtime/exceptions.h"

#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

namespace kavrin {
namespace detail {

namespace {

// Negative error codes that this file passes to countError for failures that carry no OS error
// code.
constexpr int serverClosed = -10000;
constexpr int unexpectedPDU = -9998;
constexpr int loginTimeout = -9997;
constexpr int watchdogTimeout = -9996;
constexpr int ackTimeout = -9995;
constexpr int dataUnitsRefused = -9994;

// Timer lengths in milliseconds: 120000 is two minutes and 1080000 is eighteen minutes.
constexpr uint64_t loginTimeoutMs = 120000;
constexpr uint64_t watchdogMs = 1080000;
constexpr uint64_t ackTimeoutMs = 120000;
// How long a link that ends for refused units waits for the server to close.
constexpr uint64_t closingMs = 10000;
// Each wait before reconnecting is 30 s plus a random share drawn with retrySpreadMs.
constexpr uint64_t shortestRetryMs = 30000;
constexpr int retrySpreadMs = 15000;

// Longer identities are refused in activate before any address is stored or connection started.
constexpr uint32_t longestIdentity = 255;

constexpr int readable = io::AIOEventHandler::readInterest;
constexpr int writable = io::AIOEventHandler::writeInterest;

} // namespace

// By default a state ignores an event; each state overrides only the events it reacts to.
void AState::enter(Gateway&) {}
void AState::exit(Gateway&) {}
int AState::ioInterest(Gateway&) const { return 0; }
void AState::onReadable(Gateway&) {}
void AState::onWritable(Gateway&) {}
void AState::onException(Gateway&) {}
void AState::onWatchdogTimer(Gateway&) {}
void AState::onKeepAliveTimer(Gateway&) {}
void AState::onRetryTimer(Gateway&) {}
void AState::onAckTimer(Gateway&) {}
void AState::onLoginPDU(Gateway&, const LoginPDU&) {}
void AState::onDataPDU(Gateway&, const DataPDU&) {}
void AState::onDataAckPDU(Gateway&, const DataAckPDU&) {}
void AState::onAckPDU(Gateway&, const AckPDU&) {}
void AState::onKeepAlivePDU(Gateway&, const KeepAlivePDU&) {}
void AState::onHeldUnitsHandled(Gateway&) {}

// Only DisconnectedState overrides this, so activating is refused everywhere else.
void AState::activate(Gateway&, const std::vector<io::Address>&, const std::string&)
{
    throw InvalidOperationException("gateway is activated");
}

// In every state except DisconnectedState, deactivating moves to DisconnectedState, whose enter
// closes the socket.
void AState::deactivate(Gateway& gateway)
{
    gateway.changeState(DisconnectedState::instance());
}

// Only DisconnectedState allows loading, so the queue cannot be replaced while a link is being
// used.
void AState::loadQueue(Gateway&, const std::string&)
{
    throw InvalidOperationException("cannot load message queue in this state");
}

void AState::saveQueue(Gateway& gateway, const std::string& path, bool sync)
{
    gateway.flow_.save(path, sync);
}

// ConnectedState overrides this to pass true instead of false.
void AState::send(Gateway& gateway, const QueueEntry& entry)
{
    gateway.flow_.queue(entry, false);
}

// A failure to create or configure the socket retries the same address. A failed connect moves on
// to the next address. A connect that is in progress or has finished goes to WaitTCPState.
void AState::connectAttempt(Gateway& gateway)
{
    try {
        if (!gateway.socket_.isValid())
            gateway.socket_.create(SOCK_STREAM, AF_INET, 0);
        gateway.socket_.setBlocking(false);
    } catch (const AOSException& e) {
        // The socket is unusable, not the server: the same address next time.
        gateway.closeSocket();
        retry(gateway, e.code(), false);
        return;
    }
    try {
        // A non-blocking connect commonly reports InProgressException; this is the normal path,
        // and WaitTCPState learns the outcome when the socket becomes writable.
        gateway.socket_.connect(gateway.currentAddress());
    } catch (const InProgressException&) {
    } catch (const AOSException& e) {
        gateway.closeSocket();
        retry(gateway, e.code(), true);
        return;
    }
    gateway.changeState(WaitTCPState::instance());
}

// The address is advanced before the error is counted, and RetryTCPState's enter then closes the
// socket and starts the retry timer.
void AState::retry(Gateway& gateway, int errorCode, bool nextAddress)
{
    if (nextAddress)
        gateway.nextAddress();
    gateway.countError(errorCode);
    gateway.changeState(RetryTCPState::instance());
}

void AState::readOrRetry(Gateway& gateway, bool nextAddress)
{
    try {
        // A false result is counted as the server closing the connection.
        if (!gateway.readSocket())
            retry(gateway, serverClosed, nextAddress);
    } catch (const AOSException& e) {
        retry(gateway, e.code(), nextAddress);
    }
}

DisconnectedState& DisconnectedState::instance()
{
    // Each state is a single heap object made on first use and never deleted.
    static DisconnectedState* state = new DisconnectedState();
    return *state;
}

// Errors and addresses are dropped, so the next activate starts from the list it is given.
void DisconnectedState::enter(Gateway& gateway)
{
    gateway.closeSocket();
    gateway.errors_.clear();
    gateway.addresses_.clear();
}

void DisconnectedState::activate(Gateway& gateway, const std::vector<io::Address>& addresses,
                                 const std::string& identity)
{
    if (identity.size() > longestIdentity)
        throw std::invalid_argument("login identity too long");
    gateway.setAddresses(addresses);
    gateway.identity_ = identity;
    connectAttempt(gateway);
}

void DisconnectedState::deactivate(Gateway&)
{
    throw InvalidOperationException("gateway is deactivated");
}

// Loading is allowed only here, while no link uses the queue.
void DisconnectedState::loadQueue(Gateway& gateway, const std::string& path)
{
    gateway.flow_.load(path);
}

WaitTCPState& WaitTCPState::instance()
{
    static WaitTCPState* state = new WaitTCPState();
    return *state;
}

int WaitTCPState::ioInterest(Gateway&) const
{
    return writable;
}

// Writability after a non-blocking connect means the connect has finished, and pendingError tells
// success from failure. The reader is reset so the new connection starts with an empty reader.
void WaitTCPState::onWritable(Gateway& gateway)
{
    try {
        const int error = gateway.socket_.pendingError();
        if (error != 0) {
            retry(gateway, error, true);
            return;
        }
        gateway.reader_.reset();
        LoginPDU login;
        login.setIdentity(gateway.identity_);
        login.setKeepAliveSeconds(LoginPDU::ownKeepAliveSeconds);
        // The frame may be written only in part; WaitLoginState asks for writability until the
        // rest has gone out.
        gateway.writeFrame(login);
    } catch (const AOSException& e) {
        retry(gateway, e.code(), true);
        return;
    }
    gateway.changeState(WaitLoginState::instance());
}

WaitLoginState& WaitLoginState::instance()
{
    static WaitLoginState* state = new WaitLoginState();
    return *state;
}

// The watchdog timer serves as the login timeout here, and exit stops it so ConnectedState can
// restart it with its own length.
void WaitLoginState::enter(Gateway& gateway)
{
    gateway.watchdogTimer_.start(loginTimeoutMs);
}

void WaitLoginState::exit(Gateway& gateway)
{
    gateway.watchdogTimer_.stop();
}

int WaitLoginState::ioInterest(Gateway& gateway) const
{
    return readable | (gateway.hasUnwrittenFrame() ? writable : 0);
}

void WaitLoginState::onReadable(Gateway& gateway)
{
    readOrRetry(gateway, true);
}

void WaitLoginState::onWritable(Gateway& gateway)
{
    try {
        gateway.writeRestOfFrame();
    } catch (const AOSException& e) {
        retry(gateway, e.code(), true);
    }
}

void WaitLoginState::onWatchdogTimer(Gateway& gateway)
{
    retry(gateway, loginTimeout, true);
}

// A keep-alive of 0 s is raised to 1 s, so the interval is at least 1000 ms; 60 s, for example,
// becomes 60000 ms.
void WaitLoginState::onLoginPDU(Gateway& gateway, const LoginPDU& pdu)
{
    const uint32_t seconds = std::max<uint32_t>(pdu.keepAliveSeconds(), 1);
    gateway.keepAliveIntervalMs_ = seconds * 1000;
    gateway.changeState(ConnectedState::instance());
}

// Any PDU other than the login before login counts as unexpectedPDU and moves to the next address.
void WaitLoginState::unexpected(Gateway& gateway)
{
    retry(gateway, unexpectedPDU, true);
}

void WaitLoginState::onDataPDU(Gateway& gateway, const DataPDU&) { unexpected(gateway); }
void WaitLoginState::onDataAckPDU(Gateway& gateway, const DataAckPDU&) { unexpected(gateway); }
void WaitLoginState::onAckPDU(Gateway& gateway, const AckPDU&) { unexpected(gateway); }
void WaitLoginState::onKeepAlivePDU(Gateway& gateway, const KeepAlivePDU&) { unexpected(gateway); }

ConnectedState& ConnectedState::instance()
{
    static ConnectedState* state = new ConnectedState();
    return *state;
}

// flow_ is told the link is up before listeners are notified, so they find the flow already up.
void ConnectedState::enter(Gateway& gateway)
{
    gateway.flow_.linkUp();
    gateway.watchdogTimer_.start(watchdogMs);
    gateway.keepAliveTimer_.start(gateway.keepAliveIntervalMs_);
    gateway.announcingLink_ = true;
    gateway.notifyConnected();
    gateway.announcingLink_ = false;
}

// Held units are dropped and all three timers stopped before listeners hear the link is down.
void ConnectedState::exit(Gateway& gateway)
{
    gateway.flow_.linkLost();
    gateway.heldUnits_.clear();
    gateway.ackTimer_.stop();
    gateway.watchdogTimer_.stop();
    gateway.keepAliveTimer_.stop();
    gateway.notifyDisconnected();
}

int ConnectedState::ioInterest(Gateway& gateway) const
{
    // The socket is watched for writability while flow_ has something to send or a frame is partly
    // written; reading is paused only while it is held.
    const bool somethingToWrite =
        gateway.flow_.next().kind != OutgoingFlow::Next::Nothing || gateway.hasUnwrittenFrame();
    // What is held never keeps the server's acknowledgements and keep-alives
    // from arriving: only a consumer's spell does, for seconds.
    return (gateway.isReadingHeld() ? 0 : readable) | (somethingToWrite ? writable : 0);
}

void ConnectedState::onReadable(Gateway& gateway)
{
    readOrRetry(gateway, false);
}

void ConnectedState::onWritable(Gateway& gateway)
{
    try {
        sendNext(gateway);
    } catch (const AOSException& e) {
        retry(gateway, e.code(), false);
        return;
    }
    closeIfRefusedUnitsAreDue(gateway);
}

void ConnectedState::onHeldUnitsHandled(Gateway& gateway)
{
    closeIfRefusedUnitsAreDue(gateway);
}

// The state_ check skips the change when sendNext has already moved the gateway to RetryTCPState
// through a pending socket error.
void ConnectedState::closeIfRefusedUnitsAreDue(Gateway& gateway)
{
    if (gateway.state_ == this && gateway.refusedUnitsAreDue())
        gateway.changeState(ClosingState::instance());
}

// At most one new frame per call: a pending error retries first, then a partly written frame is
// finished, and only then is flow.next consulted.
void ConnectedState::sendNext(Gateway& gateway)
{
    const int error = gateway.socket_.pendingError();
    if (error != 0) {
        retry(gateway, error, false);
        return;
    }
    // A new frame starts only once the last is fully written, so frames never mix on the stream.
    if (gateway.hasUnwrittenFrame()) {
        gateway.writeRestOfFrame();
        return;
    }

    OutgoingFlow& flow = gateway.flow_;
    const OutgoingFlow::Next next = flow.next();
    switch (next.kind) {
    case OutgoingFlow::Next::Nothing:
        return;
    case OutgoingFlow::Next::Acknowledgement: {
        AckPDU ack;
        ack.setCount(static_cast<uint8_t>(next.ackCount));
        gateway.writeFrame(ack);
        break;
    }
    case OutgoingFlow::Next::Message: {
        // Taken off the queue only once written, so that a failed write
        // leaves it first in line.
        const QueueEntry& entry = *next.message;
        // Flag 0 sends a DataAckPDU, which expects an acknowledgement. The ack timer starts only
        // when nothing was in flight before this unit, so it times the oldest unacknowledged unit.
        if (entry.flag == 0) {
            DataAckPDU data;
            data.payload() = *entry.message;
            gateway.writeFrame(data);
            if (flow.nothingInFlight())
                gateway.ackTimer_.start(ackTimeoutMs);
        } else {
            DataPDU data;
            data.payload() = *entry.message;
            gateway.writeFrame(data);
        }
        break;
    }
    case OutgoingFlow::Next::KeepAlive:
        gateway.writeFrame(KeepAlivePDU());
        break;
    }
    // Any frame written restarts the keep-alive interval, so a keep-alive goes out only after a
    // whole interval of silence.
    flow.written(next);
    gateway.keepAliveTimer_.start(gateway.keepAliveIntervalMs_);
    // A save notice can follow only a written message, not an acknowledgement or keep-alive.
    if (next.kind == OutgoingFlow::Next::Message && flow.saveDue())
        gateway.notifyQueueSaveDue();
}

void ConnectedState::onWatchdogTimer(Gateway& gateway)
{
    retry(gateway, watchdogTimeout, false);
}

void ConnectedState::onKeepAliveTimer(Gateway& gateway)
{
    // The timer only marks a keep-alive as due; the frame goes out on a later onWritable, when
    // flow_.next returns KeepAlive.
    gateway.flow_.keepAliveDue();
}

void ConnectedState::onAckTimer(Gateway& gateway)
{
    // A timeout with nothing in flight is ignored; otherwise the link is dropped and the same
    // address retried.
    if (!gateway.flow_.nothingInFlight())
        retry(gateway, ackTimeout, false);
}

void ConnectedState::send(Gateway& gateway, const QueueEntry& entry)
{
    gateway.flow_.queue(entry, true);
}

void ConnectedState::onLoginPDU(Gateway& gateway, const LoginPDU&)
{
    retry(gateway, unexpectedPDU, false);
}

// Every PDU received while connected restarts the 18-minute watchdog.
void ConnectedState::onDataPDU(Gateway& gateway, const DataPDU& pdu)
{
    gateway.watchdogTimer_.start(watchdogMs);
    gateway.receiveDataUnit(false, pdu.payload());
}

void ConnectedState::onDataAckPDU(Gateway& gateway, const DataAckPDU& pdu)
{
    gateway.watchdogTimer_.start(watchdogMs);
    gateway.receiveDataUnit(true, pdu.payload());
}

void ConnectedState::onAckPDU(Gateway& gateway, const AckPDU& pdu)
{
    gateway.watchdogTimer_.start(watchdogMs);
    OutgoingFlow& flow = gateway.flow_;
    // With units still in flight after this acknowledgement, the timer restarts for the next of
    // them; otherwise it stops.
    const uint32_t count = flow.acknowledged(pdu.count());
    if (flow.nothingInFlight())
        gateway.ackTimer_.stop();
    else
        gateway.ackTimer_.start(ackTimeoutMs);
    if (count != 0)
        gateway.notifyAcknowledged();
    if (flow.saveDue())
        gateway.notifyQueueSaveDue();
}

void ConnectedState::onKeepAlivePDU(Gateway& gateway, const KeepAlivePDU&)
{
    gateway.watchdogTimer_.start(watchdogMs);
}

RetryTCPState& RetryTCPState::instance()
{
    static RetryTCPState* state = new RetryTCPState();
    return *state;
}

// The socket is closed and a wait of 30 s plus the random share begins before listeners hear of
// the errors.
void RetryTCPState::enter(Gateway& gateway)
{
    gateway.closeSocket();
    gateway.retryTimer_.start(shortestRetryMs + static_cast<uint64_t>(random_.next(retrySpreadMs)));
    gateway.notifyConnectionErrors();
}

void RetryTCPState::exit(Gateway& gateway)
{
    gateway.retryTimer_.stop();
}

// The address to try was already chosen by retry.
void RetryTCPState::onRetryTimer(Gateway& gateway)
{
    connectAttempt(gateway);
}

ClosingState& ClosingState::instance()
{
    static ClosingState* state = new ClosingState();
    return *state;
}

// Output is shut down and the server gets 10 s to close its side; a failure to shut down retries
// at once.
void ClosingState::enter(Gateway& gateway)
{
    try {
        gateway.shutdownOutput();
    } catch (const AOSException& e) {
        retry(gateway, e.code(), false);
        return;
    }
    gateway.watchdogTimer_.start(closingMs);
}

void ClosingState::exit(Gateway& gateway)
{
    gateway.watchdogTimer_.stop();
}

int ClosingState::ioInterest(Gateway&) const
{
    return readable;
}

void ClosingState::onReadable(Gateway& gateway)
{
    try {
        // While discardInput returns true the state keeps waiting; a false result means the wait
        // is over and the link ends as dataUnitsRefused.
        if (gateway.discardInput())
            return;
    } catch (const AOSException& e) {
        retry(gateway, e.code(), false);
        return;
    }
    retry(gateway, dataUnitsRefused, false);
}

void ClosingState::onWatchdogTimer(Gateway& gateway)
{
    // When the server has not closed within 10 s, the link ends with the same code as a close by
    // the server.
    retry(gateway, dataUnitsRefused, false);
}

} // namespace detail
} // namespace kavrin
