/*
 * Drives ClientGateway through a test event loop against a simulated peer named modem. The tests
 * cover first connect with and without a server, timer retries, priority ordering and per-pass
 * bounds on writes, and dropping of queued messages when the peer is lost. They also cover
 * callbacks that send, restart or throw, and the rules for activate and deactivate.
 */
#include "local_messaging/qrmp/client_gateway.h"

#include "local_messaging/qrmp/test_support.h"
#include "runtime/event_handlers.h"
#include "runtime/exceptions.h"
#include "testing/local_peers/simulated_modem_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

using qrmp::ClientGateway;
using qrmp_test::Events;
using qrmp_test::numbered;
using qrmp_test::PeerMessage;
using qrmp_test::queued;
using State = qrmp::ClientGateway::State;

namespace {

class ClientGatewayTest : public qrmp_test::GatewayTest<ClientGateway> {
protected:
    // 1 and 2 are the a and b given to every connection the gateway creates.
    ClientGatewayTest() : GatewayTest(1, 2) {}

    void connect()
    {
        modemManager.listen();
        gateway.activate("modem");
        // A first attempt that succeeds completes inside activate, before the loop runs.
        ASSERT_TRUE(gateway.isConnected());
        ASSERT_TRUE(loop.runUntil([&] { return modemManager.isConnected(); }, modemManager));
    }

    // The peer is gone: the gateway notices in the next passes.
    void losePeer()
    {
        modemManager.disconnect();
        // The loss is only noticed while the loop passes, so the test loops until Waiting.
        ASSERT_TRUE(loop.runUntil([&] { return gateway.state() == State::Waiting; }, modemManager));
    }

    local_peers::SimulatedModemManager modemManager{"modem"};
};

} // namespace

TEST_F(ClientGatewayTest, AFirstConnectThatSucceedsIsReportedFromInsideActivateAndCarriesMessagesBothWays)
{
    modemManager.listen();
    gateway.activate("modem");
    // The connected callback has already fired when activate returns.
    EXPECT_EQ(handler.events, Events{"connected"});
    EXPECT_EQ(gateway.state(), State::Connected);

    gateway.send(queued(numbered(1)), false);
    ASSERT_TRUE(loop.runUntil([&] { return modemManager.received().size() == 1; }, modemManager));
    EXPECT_EQ(modemManager.received()[0], numbered(1));

    modemManager.send(numbered(2));
    modemManager.send(numbered(3));
    ASSERT_TRUE(loop.runUntil([&] { return handler.messages.size() == 2; }, modemManager));
    // Both messages reach the handler in the order the peer sent them.
    EXPECT_EQ(handler.messages, (std::vector<PeerMessage>{numbered(2), numbered(3)}));
}

TEST_F(ClientGatewayTest, RetriesEverySecondWithoutCallbacksUntilThePeerServes)
{
    gateway.activate("modem");
    // In each round the timer is armed, one plain pass makes no attempt, and retry() forces the
    // next one. Nothing is reported while no server listens.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(gateway.state(), State::Waiting);
        ASSERT_TRUE(retryArmed());
        loop.pass();
        EXPECT_EQ(gateway.state(), State::Waiting) << "no attempt before the second is up";
        retry();
    }
    EXPECT_TRUE(handler.events.empty());

    modemManager.listen();
    retry();
    EXPECT_EQ(gateway.state(), State::Connected);
    EXPECT_EQ(handler.events, Events{"connected"});
    // Once connected, the retry timer is stopped.
    EXPECT_FALSE(gateway.timer().isActive());
}

TEST_F(ClientGatewayTest, AWritablePassWritesWhatIsQueuedPriorityQueueFirst)
{
    connect();
    gateway.send(queued(numbered(1)), false);
    gateway.send(queued(numbered(2)), false);
    gateway.send(queued(numbered(10)), true);
    gateway.send(queued(numbered(11)), true);
    loop.pass();
    modemManager.pump(std::chrono::milliseconds(0));
    // Priority sends (true) go out first, each queue in its own order: 10, 11, 1, 2.
    EXPECT_EQ(modemManager.received(), (std::vector<PeerMessage>{numbered(10), numbered(11), numbered(1), numbered(2)}));
    // With both queues drained, only read interest remains.
    EXPECT_EQ(gateway.interestMask(), io::AIOEventHandler::readInterest);
}

// The library's send waits for a peer whose connection is full; the gateway
// must stop writing before that, and go on once the peer reads again. The
// messages are large enough to fill the connection within one pass.
TEST_F(ClientGatewayTest, APassWritesOnlyWhatThePeerTakesAtOnce)
{
    // Three times writesPerPass messages of about 10 KB, with even numbers sent as priority.
    const uint32_t count = 3 * qrmp::AGateway::writesPerPass;
    const auto message = [](uint32_t n) { return numbered(n).setStr("T", std::string(10000, 't')); };
    connect();
    for (uint32_t n = 1; n <= count; ++n)
        gateway.send(queued(message(n)), n % 2 == 0);
    const auto start = std::chrono::steady_clock::now();
    loop.pass();
    // A pass that stays under 500 ms shows that no send blocked on a full connection.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "a write waited";
    EXPECT_TRUE(gateway.isConnected());
    modemManager.pump(std::chrono::milliseconds(0));
    const size_t first = modemManager.received().size();
    EXPECT_GT(first, 1u);
    EXPECT_LE(first, size_t{qrmp::AGateway::writesPerPass});

    ASSERT_TRUE(loop.runUntil([&] { return modemManager.received().size() == count; }, modemManager));
    std::vector<PeerMessage> order;
    // The expected order is every even (priority) message ascending, then every odd one ascending.
    for (uint32_t n = 2; n <= count; n += 2)
        order.push_back(message(n));
    for (uint32_t n = 1; n <= count; n += 2)
        order.push_back(message(n));
    EXPECT_EQ(modemManager.received(), order);
}

TEST_F(ClientGatewayTest, LosingThePeerDiscardsWhatWasQueuedAndMessagesWithoutAPeerAreDropped)
{
    // Sent while inactive, so dropped.
    gateway.send(queued(numbered(1)), false); // inactive
    connect();
    gateway.send(queued(numbered(2)), false);
    gateway.send(queued(numbered(3)), true);
    losePeer();
    EXPECT_EQ(handler.events, (Events{"connected", "disconnected"}));
    // Sent while Waiting, so dropped as well.
    gateway.send(queued(numbered(4)), true); // waiting

    retry();
    ASSERT_EQ(gateway.state(), State::Connected);
    ASSERT_TRUE(loop.runUntil([&] { return modemManager.connections() == 2; }, modemManager));
    for (int i = 0; i < 3; ++i)
        loop.pass();
    modemManager.pump(std::chrono::milliseconds(20));
    // After a second connection, three passes and a 20 ms pump show that nothing queued earlier
    // survived.
    EXPECT_TRUE(modemManager.received().empty());
    EXPECT_TRUE(modemManager.isConnected());
}

TEST_F(ClientGatewayTest, AMessageSentInsideOnDisconnectedIsWrittenToTheNextPeerFirst)
{
    connect();
    // Unlike a send while Waiting, a send from inside the disconnected callback is kept and
    // reaches the next peer before the connected callback's message.
    handler.whenDisconnected = [](qrmp::AGateway& g) { g.send(queued(numbered(1)), false); };
    handler.whenConnected = [](qrmp::AGateway& g) { g.send(queued(numbered(2)), false); };
    losePeer();
    // No write interest while Waiting, even with a message queued.
    EXPECT_EQ(gateway.interestMask(), 0) << "nothing is written while waiting";
    retry();
    ASSERT_TRUE(loop.runUntil([&] { return modemManager.received().size() == 2; }, modemManager));
    EXPECT_EQ(modemManager.received(), (std::vector<PeerMessage>{numbered(1), numbered(2)}));
}

TEST_F(ClientGatewayTest, AnOwnerThatRestartsTheLinkInsideOnDisconnectedGetsItsNewConnection)
{
    connect();
    int restarts = 0;
    handler.whenDisconnected = [&](qrmp::AGateway& g) {
        // Restarts only on the first loss, so the new connection is left alone.
        if (restarts++ == 0) {
            g.deactivate();
            g.activate("modem");
        }
    };
    modemManager.disconnect();
    ASSERT_TRUE(loop.runUntil([&] { return restarts >= 1; }, modemManager));
    EXPECT_EQ(handler.events, (Events{"connected", "disconnected", "connected"}));
    EXPECT_EQ(gateway.state(), State::Connected);
    EXPECT_FALSE(gateway.timer().isActive());

    gateway.send(queued(numbered(1)), false);
    ASSERT_TRUE(loop.runUntil([&] { return modemManager.received().size() == 1; }, modemManager));
    // Exactly one new connection: the restart did not also leave a retry to connect again.
    EXPECT_EQ(modemManager.connections(), 2);
}

TEST_F(ClientGatewayTest, ActivationAndDeactivationInEveryState)
{
    EXPECT_THROW(gateway.deactivate(), InvalidOperationException);
    try {
        gateway.deactivate();
    } catch (const InvalidOperationException& e) {
        // Deactivate when inactive throws with this text.
        EXPECT_STREQ(e.what(), "gateway is deactivated");
    }

    gateway.activate("modem"); // nobody serves: waiting
    EXPECT_THROW(gateway.activate("modem"), InvalidOperationException);
    gateway.deactivate();
    EXPECT_EQ(gateway.state(), State::Inactive);
    EXPECT_FALSE(gateway.timer().isActive());
    // Leaving Waiting reports nothing, since no connection was ever reported.
    EXPECT_TRUE(handler.events.empty()) << "no callback from waiting";

    connect();
    try {
        gateway.activate("modem");
        FAIL() << "activated twice";
    } catch (const InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "gateway is activated");
    }
    EXPECT_TRUE(gateway.isConnected());
    gateway.deactivate();
    EXPECT_EQ(handler.events, (Events{"connected", "disconnected"}));
    EXPECT_FALSE(gateway.isActivated());
    // The peer sees the disconnect within 2 s.
    EXPECT_TRUE(modemManager.waitFor([&] { return !modemManager.isConnected(); }, std::chrono::seconds(2)));

    gateway.activate("modem");
    EXPECT_TRUE(gateway.isConnected()) << "activate and deactivate alternate";
}

TEST_F(ClientGatewayTest, WhatTheOwnersCallbacksThrowNeverReachesTheGateway)
{
    handler.whenConnected = [](qrmp::AGateway&) { throw std::runtime_error("owner failed"); };
    // Whatever the callbacks throw, a non-std type included, the gateway stays usable afterwards.
    handler.whenDisconnected = [](qrmp::AGateway&) { throw 7; };
    connect();
    EXPECT_TRUE(gateway.isConnected());
    gateway.deactivate();
    EXPECT_FALSE(gateway.isActivated());
}

TEST_F(ClientGatewayTest, ALongNameIsCutTo107Characters)
{
    const std::string name(150, 'n');
    gateway.activate(name.c_str());
    // Of 150 characters, name() keeps the first 107.
    EXPECT_EQ(std::string(gateway.name()), name.substr(0, 107));
}
