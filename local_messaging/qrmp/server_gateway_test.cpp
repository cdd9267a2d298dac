/*
 * Tests the server gateway against simulated local peers named "nav": one peer at a time, messages
 * both ways, listening again at once after losing a peer, retrying while another process holds the
 * name, activation errors, queue bounds that discard the normal backlog, and the catch-up spell.
 * Each test drives the process's event loop one short pass at a time through the fixture's loop,
 * and lets the peer take in what arrived after each pass. Timers fire only when a test advances
 * the test clock. The handler records every callback, and its hooks let a test act from inside a
 * callback.
 */
#include "local_messaging/qrmp/server_gateway.h"

#include "local_messaging/qrmp/library_faults_for_tests.h"
#include "local_messaging/qrmp/test_support.h"
#include "runtime/exceptions.h"
#include "testing/local_peers/simulated_modem_manager.h"
#include "testing/local_peers/simulated_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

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
    // The destructor resets library_faults so that a hook such as the one the failed-accept test
    // sets in serverAccept cannot reach later tests.
    ServerGatewayTest() : GatewayTest(1, 1) {}
    ~ServerGatewayTest() override { library_faults::reset(); }

    void connect(local_peers::SimulatedUi& peer)
    {
        // A failing ASSERT here returns from this helper only, so the calling test goes on after a
        // failed connect.
        ASSERT_TRUE(peer.connect(1000ms));
        ASSERT_TRUE(loop.runUntil([&] { return gateway.isConnected(); }, peer));
    }

    // A round of a table: the bounds, then a new link to the peer with the
    // events of this round alone.
    void connectBounded(local_peers::SimulatedUi& peer, size_t messages, size_t bytes)
    {
        // The events are cleared so that each row expects exactly {"connected", ...} of its own.
        // The bounds are set before activation, so they hold from the first message.
        handler.events.clear();
        gateway.limitQueues(messages, bytes);
        gateway.activate("nav");
        connect(peer);
    }

    // Under the same name the tests activate the gateway with, so it reaches this gateway's
    // listener.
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
    // The gateway stops listening while a peer is connected, so a second peer is refused within 50
    // ms.
    EXPECT_FALSE(second.connect(50ms)) << "a connected gateway does not listen";

    ui.send(numbered(1));
    ASSERT_TRUE(loop.runUntil([&] { return handler.messages.size() == 1; }, ui));
    EXPECT_EQ(handler.messages[0], numbered(1));
    // Message 3 is sent after 2 but marked priority (true), so the peer gets it first: {3, 2}.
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
    // The clock is never advanced here, so Listening cannot come from the retry timer.
    EXPECT_EQ(gateway.state(), State::Listening) << "listening again without the retry pause";
    EXPECT_EQ(handler.events, (Events{"connected", "disconnected"}));
    // Message 1, queued for the lost peer, and this one, sent while listening, both fail to reach
    // the next peer, as the empty received() below shows.
    gateway.send(queued(numbered(2)), false); // listening: dropped

    // This reconnects without advancing the clock: the gateway accepts a new peer with no retry
    // pause.
    connect(ui); // without the clock moving
    EXPECT_EQ(ui.connections(), 2);
    // Extra passes and a pump give any leftover message time to arrive before received() is
    // checked.
    for (int i = 0; i < 3; ++i)
        loop.pass();
    ui.pump(20ms);
    EXPECT_TRUE(ui.received().empty());
}

TEST_F(ServerGatewayTest, AMessageSentInsideOnDisconnectedIsWrittenToTheNextPeerFirst)
{
    gateway.activate("nav");
    connect(ui);
    // Both hooks send with priority. The one sent from onDisconnected is held for the next peer
    // and written before the one sent from onConnected.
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
        // The previous row's hook captured that row's calls by reference, and that variable is
        // gone, so the hook is cleared before anything can fire it.
        handler.whenDisconnected = nullptr;
        gateway.activate("nav");
        local_peers::SimulatedUi peer{"nav"};
        connect(peer);
        int calls = 0;
        handler.whenDisconnected = [&](qrmp::AGateway& g) {
            // Only the first call acts, so any further onDisconnected leaves the gateway as the
            // first call left it.
            if (calls++ == 0) {
                g.deactivate();
                if (restart)
                    g.activate("nav");
            }
        };
        peer.disconnect();
        ASSERT_TRUE(loop.runUntil([&] { return calls >= 1; }, peer));
        // A single "disconnected", and not "disconnected, not connected any more": isConnected()
        // still held during the callback, and deactivating inside it added no second one.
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
    // The holder listens under "nav" first, so the gateway's listen fails and it goes to Waiting
    // with the retry timer armed.
    local_peers::SimulatedModemManager holder{"nav"};
    holder.listen();
    gateway.activate("nav");
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(gateway.state(), State::Waiting);
        // retryArmed requires the timer to fire in more than retryIntervalMs - 100 and at most
        // retryIntervalMs, so each failed attempt starts a full new interval.
        ASSERT_TRUE(retryArmed());
        // retry advances the test clock by one interval and runs one pass, which fires the timer
        // and tries to listen again.
        retry();
    }
    holder.stopListening();
    retry();
    EXPECT_EQ(gateway.state(), State::Listening);
    // Once listening succeeds, no retry timer is left running.
    EXPECT_FALSE(gateway.timer().isActive());
    connect(ui);
    EXPECT_EQ(handler.events, Events{"connected"});
}

TEST_F(ServerGatewayTest, AFailedAcceptKeepsListeningWithoutACallback)
{
    gateway.activate("nav");
    // The hook replaces the library's accept for this gateway only until it is set back to
    // nullptr.
    library_faults::serverAccept = [](QRMPServer* server, QRMPConnection** connection) {
        // The peer is taken off the queue and dropped, as the library does.
        QRMPConnection* taken = nullptr;
        if (__real_QRMPServerAccept(server, &taken) == 0)
            QRMPConnectionDestroy(taken);
        *connection = nullptr;
        return QRMP_E_SYSTEM_CALL;
    };
    // The peer's connect still succeeds because the gateway is listening. Then the failed accept
    // drops it, which the peer sees as its connection closing.
    ASSERT_TRUE(ui.connect(1000ms));
    ASSERT_TRUE(loop.runUntil([&] { return !ui.isConnected(); }, ui));
    EXPECT_EQ(gateway.state(), State::Listening);
    // A failed accept gives the owner no callback, and the gateway stays in Listening.
    EXPECT_TRUE(handler.events.empty());

    library_faults::serverAccept = nullptr;
    connect(ui);
    EXPECT_EQ(handler.events, Events{"connected"});
}

TEST_F(ServerGatewayTest, ActivationAndDeactivationInEveryState)
{
    // Deactivating an inactive gateway throws, and so does activating one that is already active,
    // whether it is listening or connected.
    EXPECT_THROW(gateway.deactivate(), InvalidOperationException);
    gateway.activate("nav");
    EXPECT_THROW(gateway.activate("nav"), InvalidOperationException);
    gateway.deactivate();
    // Deactivating from Listening reports nothing, since no peer was connected.
    EXPECT_TRUE(handler.events.empty()) << "no callback from listening";
    EXPECT_FALSE(ui.connect(50ms)) << "listening stopped";

    gateway.activate("nav");
    connect(ui);
    EXPECT_THROW(gateway.activate("nav"), InvalidOperationException);
    gateway.deactivate();
    // Deactivating from Connected reports "disconnected" and leaves the gateway Inactive at once.
    EXPECT_EQ(handler.events, (Events{"connected", "disconnected"}));
    EXPECT_EQ(gateway.state(), State::Inactive);
    // The peer notices its connection closing on its own side, so the wait allows up to two
    // seconds.
    EXPECT_TRUE(ui.waitFor([&] { return !ui.isConnected(); }, 2000ms));
    EXPECT_FALSE(ui.connect(50ms));
}

namespace {

// A message of number n with a text of the given size, built as the daemon
// builds its messages, so that it counts its bytes: 1 + 4 for "N", 1 + size
// for "T".
boost::shared_ptr<qrmp::Message> sized(uint32_t n, size_t size)
{
    auto message = boost::make_shared<qrmp::Message>();
    message->setUint32("N", n);
    message->setStr("T", std::string(size, 'x'));
    return message;
}

PeerMessage sizedPeer(uint32_t n, size_t size)
{
    // The same fields as sized(n, size), so a received message compares equal to the one the
    // gateway sent.
    return numbered(n).setStr("T", std::string(size, 'x'));
}

} // namespace

TEST_F(ServerGatewayTest, APeerThatFallsBehindLosesTheNormalBacklogAndIsToldOfOnceItReadsAgain)
{
    // Four messages or 60 bytes: the bound that each row meets first.
    const struct {
        const char* what;
        size_t size;
        // The most normal messages that fit. At size 0 a message counts 6 bytes, so four messages
        // (24 bytes) meet the count bound first. At size 10 it counts 16 bytes, so a fourth would
        // make 64 > 60 and only 3 fit.
        uint32_t lastQueued;
    } rows[] = {{"messages", 0, 4}, {"bytes", 10, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        local_peers::SimulatedUi peer{"nav"};
        // Bounds of 4 messages and 60 bytes. The peer connects before anything is queued.
        connectBounded(peer, 4, 60);
        // No pass runs while the owner sends: nothing is written.
        for (uint32_t n = 1; n <= row.lastQueued + 2; ++n)
            gateway.send(sized(n, row.size), false);
        // Sent after the two normal messages beyond the bound, and still delivered: the discard
        // takes the normal backlog and leaves this priority message.
        gateway.send(sized(100, row.size), true);
        // The hook is set only now, since no pass has run yet. The owner is told during a later
        // pass, and the catch-up it sends then (200) is delivered after 100.
        handler.whenBacklogDiscarded = [&](qrmp::AGateway& g) { g.send(sized(200, row.size), false); };
        gateway.send(sized(7, row.size), false); // dropped: the catch-up carries it
        ASSERT_TRUE(loop.runUntil([&] { return peer.received().size() == 2; }, peer));
        EXPECT_EQ(peer.received(), (std::vector<PeerMessage>{sizedPeer(100, row.size), sizedPeer(200, row.size)}));
        EXPECT_EQ(handler.events, (Events{"connected", "backlog discarded"}));

        // Within the bounds again, every message goes, in order.
        for (uint32_t n = 1; n <= row.lastQueued; ++n)
            gateway.send(sized(n, row.size), false);
        // After the catch-up, lastQueued normal messages fit the bounds again, so all of them
        // arrive in order behind 100 and 200.
        ASSERT_TRUE(loop.runUntil([&] { return peer.received().size() == 2 + row.lastQueued; }, peer));
        EXPECT_EQ(peer.received().back(), sizedPeer(row.lastQueued, row.size));
        for (int i = 0; i < 3; ++i)
            loop.pass();
        // Two events, "connected" and one "backlog discarded": getting back within the bounds does
        // not report again.
        EXPECT_EQ(handler.events.size(), 2u) << "told once";
        gateway.deactivate();
    }
}

TEST_F(ServerGatewayTest, PriorityMessagesAloneNeverDiscardAndTheNextPeerStartsAfresh)
{
    // A byte bound of 0 leaves only the count bound of 2.
    gateway.limitQueues(2, 0);
    gateway.activate("nav");
    connect(ui);
    for (uint32_t n = 1; n <= 3; ++n)
        gateway.send(sized(n, 0), true);
    ASSERT_TRUE(loop.runUntil([&] { return ui.received().size() == 2; }, ui));
    for (int i = 0; i < 3; ++i)
        loop.pass();
    // The third priority message is dropped when the priority queue is full. No backlog-discarded
    // callback follows.
    EXPECT_EQ(ui.received(), (std::vector<PeerMessage>{sizedPeer(1, 0), sizedPeer(2, 0)}))
        << "the third found the priority queue full";
    EXPECT_EQ(handler.events, Events{"connected"}) << "nothing the owner must make up for";

    // A backlog discarded from a peer that then goes is not the next one's.
    for (uint32_t n = 1; n <= 3; ++n)
        gateway.send(sized(n, 0), false);
    gateway.deactivate();
    gateway.activate("nav");
    local_peers::SimulatedUi next{"nav"};
    connect(next);
    gateway.send(sized(9, 0), false);
    ASSERT_TRUE(loop.runUntil([&] { return next.received().size() == 1; }, next));
    EXPECT_EQ(next.received().front(), sizedPeer(9, 0));
    // The next peer gets only message 9, and there is no "backlog discarded" between the two
    // "connected".
    EXPECT_EQ(handler.events, (Events{"connected", "disconnected", "connected"}));
}

TEST_F(ServerGatewayTest, TheBoundsCountThePriorityQueueTooAndTheFirstNormalMessageBeyondDiscards)
{
    // Three priority messages leave room for one normal one, by count or by
    // bytes: 4 messages or 4 * 15 bytes.
    const struct {
        const char* what;
        size_t messages;
        size_t bytes;
    } rows[] = {{"messages", 4, 0}, {"bytes", 0, 60}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        local_peers::SimulatedUi peer{"nav"};
        // Each row bounds either the count or the bytes and passes 0 for the other.
        connectBounded(peer, row.messages, row.bytes);
        for (uint32_t n = 1; n <= 3; ++n)
            gateway.send(sized(n, 10), true);
        gateway.send(sized(4, 10), false);
        // Normal message 4 fits beside three priority ones. Message 5 goes past the bound, so the
        // discard takes 4 and 5 and keeps priority messages 1 to 3.
        gateway.send(sized(5, 10), false); // past the bound: both normal ones go
        handler.whenBacklogDiscarded = [&](qrmp::AGateway& g) { g.send(sized(200, 10), false); };
        ASSERT_TRUE(loop.runUntil([&] { return peer.received().size() == 4; }, peer));
        for (int i = 0; i < 3; ++i)
            loop.pass();
        // After the extra passes, a last pump takes anything still in flight, so the exact
        // comparison also shows that 4 and 5 never arrive.
        peer.pump(std::chrono::milliseconds(0));
        EXPECT_EQ(peer.received(), (std::vector<PeerMessage>{sizedPeer(1, 10), sizedPeer(2, 10), sizedPeer(3, 10),
                                                             sizedPeer(200, 10)}));
        EXPECT_EQ(handler.events, (Events{"connected", "backlog discarded"}));
        handler.whenBacklogDiscarded = nullptr;
        gateway.deactivate();
    }
}

TEST_F(ServerGatewayTest, APeerWithLongQueuesHoldsOtherSourcesBackOnlyWhileItTakesMessagesAndForOneSpell)
{
    using qrmp::AGateway;
    const auto advance = [](uint64_t ms) { io::testclock::advance(ms); };
    const auto caughtUp = [&](size_t received) {
        ASSERT_TRUE(loop.runUntil([&] { return ui.received().size() == received; }, ui));
        EXPECT_FALSE(gateway.isGivenTimeToCatchUp()) << "caught up";
    };
    gateway.limitQueues(8, 0);
    gateway.activate("nav");
    connect(ui);
    for (uint32_t n = 1; n <= 3; ++n)
        gateway.send(sized(n, 0), false);
    EXPECT_FALSE(gateway.isGivenTimeToCatchUp()) << "short";
    gateway.send(sized(4, 0), true);
    // Four queued messages, half of the bound of 8, start a spell. Three did not.
    EXPECT_TRUE(gateway.isGivenTimeToCatchUp()) << "half the bound";
    caughtUp(4);

    // A peer that takes nothing: one spell, and none again while it has
    // not caught up.
    // Large messages fill the peer's connection with one or two of them.
    for (uint32_t n = 11; n <= 17; ++n)
        gateway.send(sized(n, 50000), false);
    loop.pass(); // writes what the connection takes
    // One idle period passes on the test clock. The spell ends only once a pass has actually
    // waited for the peer.
    advance(qrmp::CatchUpSpell::idleMs);
    EXPECT_TRUE(gateway.isGivenTimeToCatchUp()) << "the loop has not waited for the peer yet";
    loop.pass(); // waits in vain
    EXPECT_FALSE(gateway.isGivenTimeToCatchUp()) << "nothing taken for too long";
    // Sent while the spell is over: a growing queue does not start a new spell before the peer
    // catches up.
    gateway.send(sized(18, 0), false);
    EXPECT_FALSE(gateway.isGivenTimeToCatchUp()) << "it did not catch up in time";
    // 4 earlier messages, plus 11 to 17, plus 18, make 12.
    caughtUp(12);
    EXPECT_EQ(ui.received().back(), sizedPeer(18, 0));

    // A peer that takes messages keeps the spell going, up to its limit;
    // the queues stay long all the while.
    gateway.limitQueues(64, 0);
    for (uint32_t n = 1; n <= 60; ++n)
        gateway.send(sized(n, 50000), false);
    // Half the idle period, so the peer takes a message within every idle period and the spell
    // stays alive.
    const uint64_t step = qrmp::CatchUpSpell::idleMs / 2;
    for (uint64_t waited = step; waited < qrmp::CatchUpSpell::limitMs; waited += step) {
        advance(step);
        ui.pump(std::chrono::milliseconds(0));
        loop.pass(); // the peer takes one or two more
        EXPECT_TRUE(gateway.isGivenTimeToCatchUp()) << "after " << waited << " ms";
    }
    // This step brings the total time advanced to at least limitMs, so the spell ends even though
    // the peer keeps taking messages.
    advance(step);
    EXPECT_FALSE(gateway.isGivenTimeToCatchUp()) << "the spell's limit";
    // A lost peer takes its queues along.
    gateway.deactivate();
    // Deactivating drops the queues, and with them the spell.
    EXPECT_FALSE(gateway.isGivenTimeToCatchUp());
}

TEST_F(ServerGatewayTest, APeerThatDidNotCatchUpInItsSpellGetsNoOtherBeforeItTookWhatWasQueuedThenAndTheCatchUp)
{
    using qrmp::AGateway;
    const auto advance = [](uint64_t ms) { io::testclock::advance(ms); };
    // The peer's connection holds only a few messages of this size.
    const size_t large = 50000;
    const auto took = [large](const local_peers::SimulatedUi& peer, uint32_t n) {
        const std::vector<PeerMessage>& received = peer.received();
        return std::find(received.begin(), received.end(), sizedPeer(n, large)) != received.end();
    };
    // How the spell ends without the peer catching up: the loop waits for it
    // in vain, or it takes a message just often enough until the limit.
    const struct {
        const char* what;
        std::function<void(local_peers::SimulatedUi&)> endSpell;
    } rows[] = {
        {"the loop waited in vain",
         [&](local_peers::SimulatedUi&) {
             advance(qrmp::CatchUpSpell::idleMs);
             loop.pass();
         }},
        {"the spell's limit",
         [&](local_peers::SimulatedUi& peer) {
             // Each step stays 100 ms short of the idle period, and the peer takes one message
             // each time, so only limitMs can end the spell.
             const uint64_t step = qrmp::CatchUpSpell::idleMs - 100;
             for (uint64_t waited = 0; waited < qrmp::CatchUpSpell::limitMs; waited += step) {
                 advance(step);
                 ASSERT_TRUE(peer.takeOne(1000ms));
                 loop.pass();
             }
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        local_peers::SimulatedUi peer{"nav"};
        connectBounded(peer, 32, 0);
        for (uint32_t n = 1; n <= 30; ++n)
            gateway.send(sized(n, large), false);
        loop.pass(); // writes what the connection takes
        // 30 of a bound of 32 is more than half, so a spell is running.
        ASSERT_TRUE(gateway.isGivenTimeToCatchUp());
        row.endSpell(peer);
        ASSERT_FALSE(gateway.isGivenTimeToCatchUp()) << "the spell is over";

        // Short once, and long again while messages of the spell still wait.
        ASSERT_TRUE(loop.runUntil([&] { return took(peer, 15); }, peer));
        for (uint32_t n = 31; n <= 42; ++n)
            gateway.send(sized(n, large), false);
        // Messages 31 to 42 make the queue long again, but messages queued when the spell ended
        // (up to 30) are still waiting, so no new spell starts.
        EXPECT_FALSE(gateway.isGivenTimeToCatchUp()) << "what was queued when the spell ended still waits";

        // The bound discards the backlog; the owner's catch-up stands for it
        // and is owed in turn, however long the queue grows behind it.
        handler.whenBacklogDiscarded = [&](AGateway& g) {
            for (uint32_t n = 201; n <= 206; ++n)
                g.send(sized(n, large), false);
        };
        // The queue goes past the bound of 32, which discards the backlog. The hook's catch-up,
        // 201 to 206, is queued in its place.
        for (uint32_t n = 43; n <= 60; ++n)
            gateway.send(sized(n, large), false);
        ASSERT_TRUE(loop.runUntil([&] { return handler.events.back() == "backlog discarded"; }, peer));
        for (uint32_t n = 61; n <= 80; ++n)
            gateway.send(sized(n, large), false);
        // 61 to 80 make the queue long, but no spell starts while the catch-up is still unsent.
        EXPECT_FALSE(gateway.isGivenTimeToCatchUp()) << "the catch-up still waits";
        ASSERT_TRUE(loop.runUntil([&] { return took(peer, 206); }, peer));
        // Once 206 is taken, the 20 waiting messages (61 to 80) are more than half of 32, so a new
        // spell starts.
        EXPECT_TRUE(gateway.isGivenTimeToCatchUp()) << "caught up: the long queue gets a spell again";

        handler.whenBacklogDiscarded = nullptr;
        gateway.deactivate();
    }
}
