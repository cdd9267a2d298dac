#pragma once
// Base of the daemon's links to the other local processes. A gateway keeps
// itself connected once activated, queues outgoing messages in a priority and
// a normal queue while its peer is connected, writes one of them each time the
// peer's connection is writable, and reports the link and every received
// message to its owner.

#include "local_messaging/qrmp/client_channel.h"
#include "local_messaging/qrmp/gateway_handler.h"
#include "local_messaging/qrmp/message.h"
#include "runtime/non_copyable.h"

#include <boost/shared_ptr.hpp>

#include <deque>

namespace qrmp {

class AGateway : public NonCopyable {
public:
    using MessagePointer = boost::shared_ptr<Message>;

    // Longest link name kept; a longer one is cut.
    static constexpr int longestName = 107;
    // Pause between two attempts to open the link.
    static constexpr uint64_t retryIntervalMs = 1000;

    virtual ~AGateway() = default;

    // Opens the link under the name and keeps it open until deactivated.
    // InvalidOperationException "gateway is activated" unless inactive.
    virtual void activate(const char* name) = 0;
    // InvalidOperationException "gateway is deactivated" when inactive.
    virtual void deactivate() = 0;
    virtual bool isActivated() const = 0;
    virtual bool isConnected() const = 0;

    // Null for no callbacks.
    void setHandler(IGatewayHandler* handler) { handler_ = handler; }
    // Queues the message for the connected peer; without a peer it is dropped.
    void send(const MessagePointer& message, bool priority);

    // The name given to the last activate, as kept.
    const char* name() const { return name_; }

protected:
    void beginActivation(const char* name);
    void checkDeactivation() const;

    // The callbacks to the owner; nothing the owner throws gets through.
    void notifyConnected();
    void notifyDisconnected();
    void notifyMessage(const Message& message);

    // Interest of the peer connection in the event loop while connected:
    // readable, and writable too while anything is queued.
    int connectedInterest() const;
    // Writes the front of the priority queue, or of the normal queue when the
    // priority queue is empty, and takes it off its queue once written.
    // Throws the library's failure with the message still queued.
    void writeNext(ClientChannel& peer);
    // Receives one message and hands it to the owner.
    void receiveNext(ClientChannel& peer);
    void clearQueues();

    std::deque<MessagePointer> priorityQueue;
    std::deque<MessagePointer> normalQueue;

private:
    IGatewayHandler* handler_ = nullptr;
    char name_[longestName + 1] = {};
};

} // namespace qrmp
