#include "local_messaging/qrmp/server_gateway.h"

#include "local_messaging/qrmp/library_faults_for_tests.h"
#include "local_messaging/qrmp/test_support.h"
#include "runtime/exceptions.h"
#include "testing/local_peers/simulated_modem_manager.h"
#include "testing/local_peers/simulated_ui.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using qrmp::ServerGateway;
using qrmp_test::Events;
using qrmp_test::numbered;
using qrmp_test::PeerMessage;
using qrmp_test::queued;
using State = qrmp::ServerGateway::State;

namespace {

class ServerGatewayTest : public qrmp_test::GatewayTest<ServerGateway> {
protected:
    ServerGatewayTest() : GatewayTest(1, 1) {}
    ~ServerGatewayTest() override { library_faults::reset(); }

    void connect(local_peers::SimulatedUi& peer)
    {
        ASSERT_TRUE(peer.connect(1000ms));
        ASSERT_TRUE(loop.runUntil([&] { return gateway.isConnected(); }, peer));
    }

    local_peers::SimulatedUi ui{"nav"};
};

} // namespace

TEST_F(ServerGatewayTest, TakesOnePeerAtATimeAndCarriesMessagesBothWays)
{
    gateway.activate("nav");
    EXPECT_EQ(gateway.state(), State::Listening);
    EXPECT_TRUE(handler.events.empty());
    connect(ui);
    EXPECT_EQ(handler.events, Events{"connected"});

    local_peers::SimulatedUi second{"nav"};
    EXPECT_FALSE(second.connect(50ms)) << "a connected gateway does not listen";

    ui.send(numbered(1));
    ASSERT_TRUE(loop.runUntil([&] { return handler.messages.size() == 1; }, ui));
    EXPECT_EQ(handler.messages[0], numbered(1));
    gateway.send(queued(numbered(2)), false);
    gateway.send(queued(numbered(3)), true);
    ASSERT_TRUE(loop.runUntil([&] { return ui.received().size() == 2; }, ui));
    EXPECT_EQ(ui.received(), (std::vector<PeerMessage>{numbered(3), numbered(2)}));
}

TEST_F(ServerGatewayTest, ListensAgainAtOnceAfterLosingThePeerAndDiscardsWhatWasQueued)
{
    gateway.activate("nav");
    connect(ui);
    gateway.send(queued(numbered(1)), false);
    ui.disconnect();
    ASSERT_TRUE(loop.runUntil([&] { return !gateway.isConnected(); }, ui));
    EXPECT_EQ(gateway.state(), State::Listening) << "listening again without the retry pause";
    EXPECT_EQ(handler.events, (Events{"connected", "disconnected"}));
    gateway.send(queued(numbered(2)), false); // listening: dropped

    connect(ui); // without the clock moving
    EXPECT_EQ(ui.connections(), 2);
    for (int i = 0; i < 3; ++i)
        loop.pass();
    ui.pump(20ms);
    EXPECT_TRUE(ui.received().empty());
}

TEST_F(ServerGatewayTest, AMessageSentInsideOnDisconnectedIsWrittenToTheNextPeerFirst)
{
    gateway.activate("nav");
    connect(ui);
    handler.whenDisconnected = [](qrmp::AGateway& g) { g.send(queued(numbered(1)), true); };
    handler.whenConnected = [](qrmp::AGateway& g) { g.send(queued(numbered(2)), true); };
    ui.disconnect();
    ASSERT_TRUE(loop.runUntil([&] { return gateway.state() == State::Listening; }, ui));

    local_peers::SimulatedUi next{"nav"};
    connect(next);
    ASSERT_TRUE(loop.runUntil([&] { return next.received().size() == 2; }, next));
    EXPECT_EQ(next.received(), (std::vector<PeerMessage>{numbered(1), numbered(2)}));
}

TEST_F(ServerGatewayTest, AnOwnerMayStopOrRestartTheLinkInsideOnDisconnected)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "deactivated and activated" : "deactivated");
        handler.events.clear();
        handler.whenDisconnected = nullptr;
        gateway.activate("nav");
        local_peers::SimulatedUi peer{"nav"};
        connect(peer);
        int calls = 0;
        handler.whenDisconnected = [&](qrmp::AGateway& g) {
            if (calls++ == 0) {
                g.deactivate();
                if (restart)
                    g.activate("nav");
            }
        };
        peer.disconnect();
        ASSERT_TRUE(loop.runUntil([&] { return calls >= 1; }, peer));
        EXPECT_EQ(handler.events, (Events{"connected", "disconnected"}));
        if (!restart) {
            EXPECT_FALSE(gateway.isActivated());
            local_peers::SimulatedUi refused{"nav"};
            EXPECT_FALSE(refused.connect(50ms)) << "nobody listens";
            continue;
        }
        // Listening again, at the latest after one retry.
        if (gateway.state() == State::Waiting)
            retry();
        EXPECT_EQ(gateway.state(), State::Listening);
        local_peers::SimulatedUi next{"nav"};
        connect(next);
        gateway.deactivate();
    }
}

TEST_F(ServerGatewayTest, RetriesListeningEverySecondWhileTheNameIsHeld)
{
    local_peers::SimulatedModemManager holder{"nav"};
    holder.listen();
    gateway.activate("nav");
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(gateway.state(), State::Waiting);
        ASSERT_TRUE(retryArmed());
        retry();
    }
    holder.stopListening();
    retry();
    EXPECT_EQ(gateway.state(), State::Listening);
    EXPECT_FALSE(gateway.timer().isActive());
    connect(ui);
    EXPECT_EQ(handler.events, Events{"connected"});
}

TEST_F(ServerGatewayTest, AFailedAcceptKeepsListeningWithoutACallback)
{
    gateway.activate("nav");
    library_faults::serverAccept = [](QRMPServer* server, QRMPConnection** connection) {
        // The peer is taken off the queue and dropped, as the library does.
        QRMPConnection* taken = nullptr;
        if (__real_QRMPServerAccept(server, &taken) == 0)
            QRMPConnectionDestroy(taken);
        *connection = nullptr;
        return QRMP_E_SYSTEM_CALL;
    };
    ASSERT_TRUE(ui.connect(1000ms));
    ASSERT_TRUE(loop.runUntil([&] { return !ui.isConnected(); }, ui));
    EXPECT_EQ(gateway.state(), State::Listening);
    EXPECT_TRUE(handler.events.empty());

    library_faults::serverAccept = nullptr;
    connect(ui);
    EXPECT_EQ(handler.events, Events{"connected"});
}

TEST_F(ServerGatewayTest, ActivationAndDeactivationInEveryState)
{
    EXPECT_THROW(gateway.deactivate(), InvalidOperationException);
    gateway.activate("nav");
    EXPECT_THROW(gateway.activate("nav"), InvalidOperationException);
    gateway.deactivate();
    EXPECT_TRUE(handler.events.empty()) << "no callback from listening";
    EXPECT_FALSE(ui.connect(50ms)) << "listening stopped";

    gateway.activate("nav");
    connect(ui);
    EXPECT_THROW(gateway.activate("nav"), InvalidOperationException);
    gateway.deactivate();
    EXPECT_EQ(handler.events, (Events{"connected", "disconnected"}));
    EXPECT_EQ(gateway.state(), State::Inactive);
    EXPECT_TRUE(ui.waitFor([&] { return !ui.isConnected(); }, 2000ms));
    EXPECT_FALSE(ui.connect(50ms));
}
