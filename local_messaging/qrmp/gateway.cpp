#include "local_messaging/qrmp/gateway.h"

#include "runtime/event_handlers.h"
#include "runtime/exceptions.h"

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

} // namespace

void AGateway::send(const MessagePointer& message, bool priority)
{
    if (!isConnected())
        return;
    (priority ? priorityQueue : normalQueue).push_back(message);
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
    const bool queued = !priorityQueue.empty() || !normalQueue.empty();
    return io::AIOEventHandler::readInterest | (queued ? io::AIOEventHandler::writeInterest : 0);
}

void AGateway::writeNext(ClientChannel& peer)
{
    std::deque<MessagePointer>& queue = priorityQueue.empty() ? normalQueue : priorityQueue;
    if (queue.empty())
        return;
    peer.send(*queue.front());
    queue.pop_front();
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
}

} // namespace qrmp
