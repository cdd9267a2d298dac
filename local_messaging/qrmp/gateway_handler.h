#pragma once
// The owner's side of a local gateway: IGatewayHandler, and GatewayHandler,
// which binds the callbacks to member functions of the owner.

#include "local_messaging/qrmp/message.h"

namespace qrmp {

class AGateway;

class IGatewayHandler {
public:
    virtual ~IGatewayHandler() = default;
    // The gateway counts as connected during both link callbacks.
    virtual void onConnected(AGateway&) {}
    virtual void onDisconnected(AGateway&) {}
    // The message lives until the callback returns.
    virtual void onMessage(AGateway&, const Message&) {}
    // Messages for the peer were discarded because it fell further behind
    // than the queues' bounds allow, and it takes messages again: whatever
    // the owner sends now should bring the peer up to date.
    virtual void onBacklogDiscarded(AGateway&) {}
};

// Calls the owner's member function of each callback; a callback without one
// does nothing.
template <class T>
class GatewayHandler : public IGatewayHandler {
public:
    using LinkCallback = void (T::*)(AGateway&);
    using MessageCallback = void (T::*)(AGateway&, const Message&);

    GatewayHandler(T* owner, LinkCallback connected, LinkCallback disconnected, MessageCallback message,
                   LinkCallback backlogDiscarded = nullptr)
        : owner_(owner),
          connected_(connected),
          disconnected_(disconnected),
          message_(message),
          backlogDiscarded_(backlogDiscarded)
    {
    }

    void onConnected(AGateway& gateway) override
    {
        if (connected_ != nullptr)
            (owner_->*connected_)(gateway);
    }
    void onDisconnected(AGateway& gateway) override
    {
        if (disconnected_ != nullptr)
            (owner_->*disconnected_)(gateway);
    }
    void onMessage(AGateway& gateway, const Message& message) override
    {
        if (message_ != nullptr)
            (owner_->*message_)(gateway, message);
    }
    void onBacklogDiscarded(AGateway& gateway) override
    {
        if (backlogDiscarded_ != nullptr)
            (owner_->*backlogDiscarded_)(gateway);
    }

private:
    T* owner_;
    LinkCallback connected_;
    LinkCallback disconnected_;
    MessageCallback message_;
    LinkCallback backlogDiscarded_;
};

} // namespace qrmp
