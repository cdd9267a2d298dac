/*
 * Checks that GatewayHandler forwards each callback to the member function bound for it, and that
 * a callback bound to nullptr does nothing.
 */
#include "local_messaging/qrmp/gateway_handler.h"

#include "local_messaging/qrmp/client_gateway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Owner {
    void connected(qrmp::AGateway&) { calls.push_back("connected"); }
    void disconnected(qrmp::AGateway&) { calls.push_back("disconnected"); }
    void message(qrmp::AGateway&, const qrmp::Message&) { calls.push_back("message"); }
    std::vector<std::string> calls;
};

} // namespace

TEST(GatewayHandler, CallsTheOwnersMemberFunctionOfEachCallbackAndSkipsThoseNotBound)
{
    // The gateway serves only as the argument; the handlers are called directly, not through it.
    qrmp::ClientGateway gateway(1, 2);
    qrmp::Message message;
    Owner owner;

    qrmp::GatewayHandler<Owner> all(&owner, &Owner::connected, &Owner::disconnected, &Owner::message);
    all.onConnected(gateway);
    all.onDisconnected(gateway);
    all.onMessage(gateway, message);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"connected", "disconnected", "message"}));

    owner.calls.clear();
    // The link callbacks are left null, and backlogDiscarded stays at its null default.
    qrmp::GatewayHandler<Owner> onlyMessages(&owner, nullptr, nullptr, &Owner::message);
    onlyMessages.onConnected(gateway);
    onlyMessages.onDisconnected(gateway);
    onlyMessages.onMessage(gateway, message);
    EXPECT_EQ(owner.calls, std::vector<std::string>{"message"});
}
