/*
 * Carries the queuing and callback logic that every gateway shares. send queues a message in the
 * priority or the normal deque while the peer is connected, within the bounds set by limitQueues,
 * and writeQueued drains the deques when the event loop finds the connection writable.
 * queuedBytes_ tracks the byte size of both queues together, and every change to the queues is
 * reported to catchUp_ through queued(). A bound that is hit discards the normal queue, and
 * backlogDiscarded_ then drops normal messages until the queues are empty and the owner has heard
 * onBacklogDiscarded. Calls to the owner go through guarded, so an owner's exception does not
 * reach the event loop.
 */
#include "local_messaging/qrmp/gateway.h"

#include "runtime/event_handlers.h"
#include "runtime/event_loop.h"
#include "runtime/exceptions.h"

#include <sys/select.h>

#include <cstring>
#include <exception>

namespace qrmp {

namespace {

// Runs the call and swallows any exception it throws, whether it derives from std::exception or
// not.
template <class Call>
void guarded(Call call)
{
    try {
        call();
    } catch (const std::exception&) {
    } catch (...) {
    }
}

// Whether a write to the descriptor would not wait now, as the event loop
// judges it before a pass's first write.
bool isWritableNow(int descriptor)
{
    // FD_SET is defined only for descriptors below FD_SETSIZE, so any other descriptor counts as
    // not writable.
    if (descriptor < 0 || descriptor >= FD_SETSIZE)
        return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(descriptor, &writable);
    const timespec none{0, 0};
    // A zero timeout makes pselect poll: it returns at once and is positive only when the
    // descriptor is writable now.
    return ::pselect(descriptor + 1, nullptr, &writable, nullptr, &none, nullptr) > 0;
}

} // namespace

// catchUp_ is declared before catchUpHandler_, so it already exists when its idle timer is taken
// here.
AGateway::AGateway() : catchUpHandler_(&catchUp_, &CatchUpSpell::waitedInVain, catchUp_.idleTimer())
{
    // The timer handler stays registered for the gateway's whole life and is removed in the
    // destructor, before catchUpHandler_ is destroyed.
    io::EventLoop::instance().addTimerHandler(&catchUpHandler_);
}

AGateway::~AGateway()
{
    io::EventLoop::instance().removeTimerHandler(&catchUpHandler_);
}

void AGateway::limitQueues(size_t messages, size_t bytes)
{
    messageLimit_ = messages;
    byteLimit_ = bytes;
}

void AGateway::send(const MessagePointer& message, bool priority)
{
    if (!isConnected())
        return;
    // What the owner sends to bring the peer up to date covers it.
    if (backlogDiscarded_ && !priority)
        return;
    // Example with a bound of 3 messages and 3 normal messages queued: a fourth normal message
    // discards all 3 and is then dropped itself. A priority message discards them too, and is then
    // queued if it fits.
    if (!fits(*message)) {
        // A priority message alone loses nothing the owner must make up for.
        if (!priority || !normalQueue.empty())
            discardNormalQueue();
        // A normal message that met a bound is always dropped. A priority message is dropped only
        // if it still passes a bound after the discard.
        if (!priority || !fits(*message))
            return;
    }
    (priority ? priorityQueue : normalQueue).push_back(message);
    queuedBytes_ += message->byteSize();
    catchUp_.queuesChanged(queued());
}

bool AGateway::fits(const Message& message) const
{
    // Counts the new message as already queued. With 900 bytes queued and a byte bound of 1000, a
    // 150-byte message makes 1050 and does not fit.
    const size_t messages = priorityQueue.size() + normalQueue.size() + 1;
    const size_t bytes = queuedBytes_ + message.byteSize();
    return (messageLimit_ == 0 || messages <= messageLimit_) && (byteLimit_ == 0 || bytes <= byteLimit_);
}

void AGateway::discardNormalQueue()
{
    // Subtracting each discarded size leaves queuedBytes_ equal to what the priority queue alone
    // holds.
    for (const MessagePointer& message : normalQueue)
        queuedBytes_ -= message->byteSize();
    normalQueue.clear();
    catchUpPending_ = true;
    backlogDiscarded_ = true;
    catchUp_.queuesChanged(queued());
}

CatchUpSpell::Queues AGateway::queued() const
{
    CatchUpSpell::Queues queued;
    queued.priority = priorityQueue.size();
    queued.normal = normalQueue.size();
    const size_t messages = queued.priority + queued.normal;
    // Long from half a bound and short up to a quarter. With a bound of 8 messages, 4 counts as
    // long, 2 as short and 3 as neither. With no bound at all, isLong is false and isShort true.
    queued.isLong =
        (messageLimit_ != 0 && messages * 2 >= messageLimit_) || (byteLimit_ != 0 && queuedBytes_ * 2 >= byteLimit_);
    queued.isShort =
        (messageLimit_ == 0 || messages * 4 <= messageLimit_) && (byteLimit_ == 0 || queuedBytes_ * 4 <= byteLimit_);
    queued.catchUpPending = catchUpPending_;
    return queued;
}

void AGateway::beginActivation(const char* name)
{
    if (isActivated())
        throw InvalidOperationException("gateway is activated");
    // strnlen stops at longestName, so a longer name is cut, and name_, one char longer, always
    // has room for the terminator.
    const size_t length = ::strnlen(name, longestName);
    std::memcpy(name_, name, length);
    name_[length] = '\0';
}

void AGateway::checkDeactivation() const
{
    if (!isActivated())
        throw InvalidOperationException("gateway is deactivated");
}

void AGateway::notifyConnected()
{
    if (handler_ != nullptr)
        guarded([this] { handler_->onConnected(*this); });
}

void AGateway::notifyDisconnected()
{
    if (handler_ != nullptr)
        guarded([this] { handler_->onDisconnected(*this); });
}

void AGateway::notifyMessage(const Message& message)
{
    if (handler_ != nullptr)
        guarded([&] { handler_->onMessage(*this, message); });
}

int AGateway::connectedInterest() const
{
    // Writable after a discarded backlog too: that is how the peer shows it
    // takes messages again.
    const bool queued = !priorityQueue.empty() || !normalQueue.empty() || backlogDiscarded_;
    return io::AIOEventHandler::readInterest | (queued ? io::AIOEventHandler::writeInterest : 0);
}

void AGateway::writeQueued(ClientChannel& peer)
{
    // Only message writes count toward writesPerPass. The owner notification below does not use up
    // a slot.
    for (int written = 0; written < writesPerPass; ++written) {
        if (priorityQueue.empty() && normalQueue.empty()) {
            if (!backlogDiscarded_)
                return;
            // Cleared before the callback, so normal messages the owner sends from within it are
            // queued rather than dropped by send.
            backlogDiscarded_ = false;
            if (handler_ != nullptr)
                guarded([this] { handler_->onBacklogDiscarded(*this); });
            // Unless the catch-up met a bound itself, the peer owes it all.
            if (!backlogDiscarded_) {
                catchUpPending_ = false;
                catchUp_.queuesChanged(queued());
            }
            if (priorityQueue.empty() && normalQueue.empty())
                return;
        }
        // The loop found the connection writable for the first write.
        if (written > 0 && !isWritableNow(peer.descriptor()))
            return;
        writeFront(peer);
    }
}

void AGateway::writeFront(ClientChannel& peer)
{
    const bool priority = !priorityQueue.empty();
    std::deque<MessagePointer>& queue = priority ? priorityQueue : normalQueue;
    // Sending comes first: if it throws, the message stays at the front and the byte count stays
    // unchanged.
    peer.send(*queue.front());
    queuedBytes_ -= queue.front()->byteSize();
    queue.pop_front();
    catchUp_.peerTookOne(priority, queued());
}

void AGateway::receiveNext(ClientChannel& peer)
{
    // The message is a local, so it lives only until notifyMessage returns. A failure of receive
    // propagates to the caller.
    Message message;
    peer.receive(message);
    notifyMessage(message);
}

void AGateway::clearQueues()
{
    priorityQueue.clear();
    normalQueue.clear();
    queuedBytes_ = 0;
    // The next peer starts afresh.
    backlogDiscarded_ = false;
    catchUpPending_ = false;
    catchUp_.queuesChanged(queued());
}

} // namespace qrmp
