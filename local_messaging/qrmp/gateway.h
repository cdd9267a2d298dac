#pragma once
// Base of the daemon's links to the other local processes. A gateway keeps
// itself connected once activated, queues outgoing messages in a priority and
// a normal queue while its peer is connected, writes them while the peer's
// connection is writable, and reports the link and every received message to
// its owner.

#include "local_messaging/qrmp/catch_up_spell.h"
#include "local_messaging/qrmp/client_channel.h"
#include "local_messaging/qrmp/gateway_handler.h"
#include "local_messaging/qrmp/message.h"
#include "runtime/event_handlers.h"
#include "runtime/non_copyable.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <deque>

namespace qrmp {

class AGateway : public NonCopyable {
public:
    using MessagePointer = boost::shared_ptr<Message>;

    // Longest link name kept; a longer one is cut.
    static constexpr int longestName = 107;
    // Pause between two attempts to open the link.
    static constexpr uint64_t retryIntervalMs = 1000;
    // Messages written at most in one pass of the event loop: a burst leaves
    // at the pace the peer takes it, and the other links still get their
    // turn between two such passes.
    static constexpr int writesPerPass = 64;

    AGateway();
    virtual ~AGateway();

    // Opens the link under the name and keeps it open until deactivated.
    // InvalidOperationException "gateway is activated" unless inactive.
    virtual void activate(const char* name) = 0;
    // InvalidOperationException "gateway is deactivated" when inactive.
    virtual void deactivate() = 0;
    virtual bool isActivated() const = 0;
    virtual bool isConnected() const = 0;

    // Null for no callbacks.
    void setHandler(IGatewayHandler* handler) { handler_ = handler; }
    // Bounds what may wait for the peer, both queues together: at most
    // messages messages holding at most bytes bytes (Message::byteSize); 0
    // for no bound, as at construction. See send.
    void limitQueues(size_t messages, size_t bytes);
    // Queues the message for the connected peer; without a peer it is dropped.
    // A peer that does not keep up must not let the queues grow without end:
    // a message that would pass a bound discards the normal queue, whose
    // messages the owner can replace by the state they lead to, and from
    // then on normal messages are dropped until both queues are written and
    // the peer takes messages again; then the owner hears onBacklogDiscarded.
    // A priority message still queued after that only when it fits: one that
    // finds the priority queue alone at a bound is dropped.
    void send(const MessagePointer& message, bool priority);
    // The queues hold half a bound or more and the peer is given time to
    // catch up (catch_up_spell.h): a source of messages that can wait, such
    // as another link read at the owner's pace, is to wait meanwhile.
    bool isGivenTimeToCatchUp() const { return catchUp_.isGiven(); }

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
    // readable, and writable too while anything is queued or the owner is
    // owed onBacklogDiscarded.
    int connectedInterest() const;
    // Writes the fronts of the queues, the priority queue first, each taken
    // off its queue once written: up to writesPerPass messages for as long as
    // the peer's connection stays writable, so that no write waits. Throws
    // the library's failure with the message still queued. With both queues
    // empty, tells the owner of a discarded backlog.
    void writeQueued(ClientChannel& peer);
    // Receives one message and hands it to the owner.
    void receiveNext(ClientChannel& peer);
    void clearQueues();

    std::deque<MessagePointer> priorityQueue;
    std::deque<MessagePointer> normalQueue;

private:
    bool fits(const Message& message) const;
    void discardNormalQueue();
    void writeFront(ClientChannel& peer);
    // What the queues hold, as the catch-up spell counts it.
    CatchUpSpell::Queues queued() const;

    IGatewayHandler* handler_ = nullptr;
    // The bounds (0: none) and what the two queues hold now.
    size_t messageLimit_ = 0;
    size_t byteLimit_ = 0;
    size_t queuedBytes_ = 0;
    // Normal messages were discarded: the owner is to hear of it once the
    // peer takes messages again; until then normal messages are dropped.
    bool backlogDiscarded_ = false;
    // The backlog was discarded and the owner's catch-up, which stands for
    // it, is not queued yet.
    bool catchUpPending_ = false;
    // Told of every change of the queues.
    CatchUpSpell catchUp_;
    // Fires (the loop stops the timer first) only when the loop's wait for
    // the peer timed out.
    io::TimerEventHandler<CatchUpSpell> catchUpHandler_;
    char name_[longestName + 1] = {};
};

} // namespace qrmp
