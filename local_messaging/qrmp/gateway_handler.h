#pragma once
// The owner's side of a local gateway: IGatewayHandler, and GatewayHandler,
// which binds the three callbacks to member functions of the owner.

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
};

// Calls the owner's member function of each callback; a callback without one
// does nothing.
template <class T>
class GatewayHandler : public IGatewayHandler {
public:
    using LinkCallback = void (T::*)(AGateway&);
    using MessageCallback = void (T::*)(AGateway&, const Message&);

    GatewayHandler(T* owner, LinkCallback connected, LinkCallback disconnected, MessageCallback message)
        : owner_(owner), connected_(connected), disconnected_(disconnected), message_(message)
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

private:
    T* owner_;
    LinkCallback connected_;
    LinkCallback disconnected_;
    MessageCallback message_;
};

} // namespace qrmp
