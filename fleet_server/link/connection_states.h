#pragma once
// The six states of the fleet-server link. Each is one process-wide object
// without data of its own: every operation works on the gateway whose event
// it handles.
//
// Disconnected -activate-> WaitTCP (connect under way) -writable, login sent->
// WaitLogin -server's login-> Connected; every failure leads to RetryTCP,
// which connects again after a random delay. Only failures before the login
// move on to the next server address. A link whose held data units refused
// some goes from Connected to Closing once what it kept is handled and
// acknowledged, and from there to RetryTCP once the server has closed.

#include "fleet_server/link/pdu.h"
#include "fleet_server/link/queue_entry.h"
#include "runtime/random.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace io {
class Address;
}

namespace kavrin {

class Gateway;

namespace detail {

class AState {
public:
    virtual ~AState() = default;

    virtual void enter(Gateway& gateway);
    virtual void exit(Gateway& gateway);
    virtual bool isConnected() const { return false; }
    virtual bool isActive() const { return true; }
    // io::AIOEventHandler interest bits.
    virtual int ioInterest(Gateway& gateway) const;
    virtual void onReadable(Gateway& gateway);
    virtual void onWritable(Gateway& gateway);
    virtual void onException(Gateway& gateway);
    virtual void onWatchdogTimer(Gateway& gateway);
    virtual void onKeepAliveTimer(Gateway& gateway);
    virtual void onRetryTimer(Gateway& gateway);
    virtual void onAckTimer(Gateway& gateway);
    // Only while disconnected.
    virtual void activate(Gateway& gateway, const std::vector<io::Address>& addresses,
                          const std::string& identity);
    // Back to Disconnected from every other state.
    virtual void deactivate(Gateway& gateway);
    // Only while disconnected.
    virtual void loadQueue(Gateway& gateway, const std::string& path);
    virtual void saveQueue(Gateway& gateway, const std::string& path, bool sync);
    // Queues an acknowledged-delivery message and drops any other: without
    // a link there is nobody to send it to.
    virtual void send(Gateway& gateway, const QueueEntry& entry);
    virtual void onLoginPDU(Gateway& gateway, const LoginPDU& pdu);
    virtual void onDataPDU(Gateway& gateway, const DataPDU& pdu);
    virtual void onDataAckPDU(Gateway& gateway, const DataAckPDU& pdu);
    virtual void onAckPDU(Gateway& gateway, const AckPDU& pdu);
    virtual void onKeepAlivePDU(Gateway& gateway, const KeepAlivePDU& pdu);
    // The owner has had the data units held handled that it could.
    virtual void onHeldUnitsHandled(Gateway& gateway);

protected:
    AState() = default;
    AState(const AState&) = delete;
    AState& operator=(const AState&) = delete;

    // Opens the socket and starts a non-blocking connect to the current
    // address: WaitTCP, or RetryTCP after a failure.
    static void connectAttempt(Gateway& gateway);
    // Counts the failure and schedules a new attempt; before the login the
    // next attempt goes to the next address.
    static void retry(Gateway& gateway, int errorCode, bool nextAddress);
    // Takes what the socket has; the server closing the link or a failed
    // read leads to a retry.
    static void readOrRetry(Gateway& gateway, bool nextAddress);
};

class DisconnectedState : public AState {
public:
    static DisconnectedState& instance();

    void enter(Gateway& gateway) override;
    bool isActive() const override { return false; }
    void activate(Gateway& gateway, const std::vector<io::Address>& addresses,
                  const std::string& identity) override;
    void deactivate(Gateway& gateway) override;
    void loadQueue(Gateway& gateway, const std::string& path) override;

private:
    DisconnectedState() = default;
};

class WaitTCPState : public AState {
public:
    static WaitTCPState& instance();

    int ioInterest(Gateway& gateway) const override;
    void onWritable(Gateway& gateway) override;

private:
    WaitTCPState() = default;
};

class WaitLoginState : public AState {
public:
    static WaitLoginState& instance();

    void enter(Gateway& gateway) override;
    void exit(Gateway& gateway) override;
    int ioInterest(Gateway& gateway) const override;
    void onReadable(Gateway& gateway) override;
    void onWritable(Gateway& gateway) override;
    void onWatchdogTimer(Gateway& gateway) override;
    void onLoginPDU(Gateway& gateway, const LoginPDU& pdu) override;
    void onDataPDU(Gateway& gateway, const DataPDU& pdu) override;
    void onDataAckPDU(Gateway& gateway, const DataAckPDU& pdu) override;
    void onAckPDU(Gateway& gateway, const AckPDU& pdu) override;
    void onKeepAlivePDU(Gateway& gateway, const KeepAlivePDU& pdu) override;

private:
    WaitLoginState() = default;
    void unexpected(Gateway& gateway);
};

class ConnectedState : public AState {
public:
    static ConnectedState& instance();

    void enter(Gateway& gateway) override;
    void exit(Gateway& gateway) override;
    bool isConnected() const override { return true; }
    int ioInterest(Gateway& gateway) const override;
    void onReadable(Gateway& gateway) override;
    void onWritable(Gateway& gateway) override;
    void onWatchdogTimer(Gateway& gateway) override;
    void onKeepAliveTimer(Gateway& gateway) override;
    void onAckTimer(Gateway& gateway) override;
    void send(Gateway& gateway, const QueueEntry& entry) override;
    void onLoginPDU(Gateway& gateway, const LoginPDU& pdu) override;
    void onDataPDU(Gateway& gateway, const DataPDU& pdu) override;
    void onDataAckPDU(Gateway& gateway, const DataAckPDU& pdu) override;
    void onAckPDU(Gateway& gateway, const AckPDU& pdu) override;
    void onKeepAlivePDU(Gateway& gateway, const KeepAlivePDU& pdu) override;
    void onHeldUnitsHandled(Gateway& gateway) override;

private:
    ConnectedState() = default;
    // Writes exactly one unit, the one the outgoing flow chooses.
    void sendNext(Gateway& gateway);
    // Ends the link once the units refused are all that is left of what the
    // server sent: it sends them again on the next link.
    void closeIfRefusedUnitsAreDue(Gateway& gateway);
};

class RetryTCPState : public AState {
public:
    static RetryTCPState& instance();

    void enter(Gateway& gateway) override;
    void exit(Gateway& gateway) override;
    void onRetryTimer(Gateway& gateway) override;

private:
    RetryTCPState() = default;
    // Drawn anew for every attempt, so that many devices that lost the
    // server together do not come back at the same moment.
    io::Random random_;
};

// The link ends after units were refused: the device has written everything
// it owes and the end of its stream, and drops what still arrives until the
// server closes, so that no reset can take the acknowledgements written
// last with it. A server that does not close is left after a while.
class ClosingState : public AState {
public:
    static ClosingState& instance();

    void enter(Gateway& gateway) override;
    void exit(Gateway& gateway) override;
    int ioInterest(Gateway& gateway) const override;
    void onReadable(Gateway& gateway) override;
    void onWatchdogTimer(Gateway& gateway) override;

private:
    ClosingState() = default;
};

} // namespace detail
} // namespace kavrin
