#include "local_messaging/qrmp/gateway.h"

#include "runtime/clock.h"
#include "runtime/event_handlers.h"
#include "runtime/event_loop.h"
#include "runtime/exceptions.h"

#include <sys/select.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace qrmp {

namespace {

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
    if (descriptor < 0 || descriptor >= FD_SETSIZE)
        return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(descriptor, &writable);
    const timespec none{0, 0};
    return ::pselect(descriptor + 1, nullptr, &writable, nullptr, &none, nullptr) > 0;
}

} // namespace

AGateway::AGateway() : catchUpHandler_(this, &AGateway::onCatchUpTimeout, catchUpTimer_)
{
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
    endSpellPastItsLimit();
    // What the owner sends to bring the peer up to date covers it.
    if (backlogDiscarded_ && !priority)
        return;
    if (!fits(*message)) {
        // A priority message alone loses nothing the owner must make up for.
        if (!priority || !normalQueue.empty())
            discardNormalQueue();
        if (!priority || !fits(*message))
            return;
    }
    (priority ? priorityQueue : normalQueue).push_back(message);
    queuedBytes_ += message->byteSize();
    followQueueLength();
}

bool AGateway::fits(const Message& message) const
{
    const size_t messages = priorityQueue.size() + normalQueue.size() + 1;
    const size_t bytes = queuedBytes_ + message.byteSize();
    return (messageLimit_ == 0 || messages <= messageLimit_) && (byteLimit_ == 0 || bytes <= byteLimit_);
}

void AGateway::discardNormalQueue()
{
    for (const MessagePointer& message : normalQueue)
        queuedBytes_ -= message->byteSize();
    normalQueue.clear();
    // The peer did not take its queue: a spell ends here, and the owner's
    // catch-up stands for what was dropped.
    catchUpTimer_.stop();
    owedNormal_ = 0;
    catchUpOwed_ = true;
    backlogDiscarded_ = true;
    followQueueLength();
}

bool AGateway::isLong() const
{
    const size_t messages = priorityQueue.size() + normalQueue.size();
    return (messageLimit_ != 0 && messages * 2 >= messageLimit_) || (byteLimit_ != 0 && queuedBytes_ * 2 >= byteLimit_);
}

void AGateway::followQueueLength()
{
    if (!isLong()) {
        catchUpTimer_.stop();
    } else if (!isBehind() && !catchUpTimer_.isActive()) {
        catchUpEnd_ = io::monotonicMs() + catchUpLimitMs;
        catchUpTimer_.start(catchUpIdleMs);
    }
}

void AGateway::extendCatchUp()
{
    if (!catchUpTimer_.isActive())
        return;
    const uint64_t now = io::monotonicMs();
    catchUpTimer_.start(std::min(catchUpIdleMs, catchUpEnd_ > now ? catchUpEnd_ - now : 0));
}

void AGateway::fallBehind()
{
    catchUpTimer_.stop();
    owedPriority_ = priorityQueue.size();
    owedNormal_ = normalQueue.size();
}

void AGateway::endSpellPastItsLimit()
{
    if (catchUpTimer_.isActive() && io::monotonicMs() >= catchUpEnd_)
        fallBehind();
}

void AGateway::beginActivation(const char* name)
{
    if (isActivated())
        throw InvalidOperationException("gateway is activated");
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
    for (int written = 0; written < writesPerPass; ++written) {
        if (priorityQueue.empty() && normalQueue.empty()) {
            if (!backlogDiscarded_)
                return;
            backlogDiscarded_ = false;
            if (handler_ != nullptr)
                guarded([this] { handler_->onBacklogDiscarded(*this); });
            // Unless the catch-up met a bound itself, the peer owes it all.
            if (!backlogDiscarded_) {
                catchUpOwed_ = false;
                fallBehind();
                followQueueLength();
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
    endSpellPastItsLimit();
    const bool priority = !priorityQueue.empty();
    std::deque<MessagePointer>& queue = priority ? priorityQueue : normalQueue;
    peer.send(*queue.front());
    queuedBytes_ -= queue.front()->byteSize();
    queue.pop_front();
    size_t& owed = priority ? owedPriority_ : owedNormal_;
    if (owed != 0)
        --owed;
    extendCatchUp();
    followQueueLength();
}

void AGateway::receiveNext(ClientChannel& peer)
{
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
    catchUpOwed_ = false;
    owedPriority_ = 0;
    owedNormal_ = 0;
    followQueueLength();
}

} // namespace qrmp
