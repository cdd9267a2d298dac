/*
 * Checks that a simulated modem manager and a simulated UI on the same server name exchange
 * messages in order, take them one at a time when asked, count bytes not yet read, notice closed
 * links and can come back. The fixture builds a scoped runtime folder and both peers named
 * "modem"; being declared first, the folder is made before the peers and removed after them. Each
 * test that needs a link calls connectPair first, and every wait pumps a peer, since a peer
 * records traffic only while it pumps.
 */
#include "testing/local_peers/simulated_modem_manager.h"
#include "testing/local_peers/simulated_ui.h"

#include "testing/local_peers/scoped_runtime_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace local_peers;
using namespace std::chrono_literals;

namespace {

class SimulatedPeers : public ::testing::Test {
protected:
    // The modem manager must listen before the UI connects, or the connect retries until its
    // time-out; it then accepts the link only while it pumps, hence the wait.
    void connectPair()
    {
        modemManager.listen();
        ASSERT_TRUE(ui.connect(1000ms));
        ASSERT_TRUE(modemManager.waitFor([&] { return modemManager.isConnected(); }, 2000ms));
    }

    // The matcher reads MessageID as an Int8 field and compares it with the given id.
    static auto hasId(int64_t id)
    {
        return [id](const PeerMessage& m) { return m.number("MessageID", FieldType::Int8) == id; };
    }

    ScopedRuntimeDir runtimeDir;
    SimulatedModemManager modemManager{"modem"};
    SimulatedUi ui{"modem"};
};

PeerMessage message(int8_t id, const std::string& text)
{
    PeerMessage m;
    m.setInt8("MessageID", id).setStr("Text", text);
    return m;
}

} // namespace

TEST_F(SimulatedPeers, EachRecordsWhatTheOtherSendsInOrder)
{
    connectPair();
    ui.send(message(1, "first"));
    ui.send(message(2, "second"));
    // Messages arrive in order, so by the time id 2 is recorded id 1 has been too, which makes the
    // size exactly 2.
    const auto second = modemManager.waitForMessage(hasId(2), 2000ms);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text("Text"), "second");
    ASSERT_EQ(modemManager.received().size(), 2u);
    EXPECT_EQ(modemManager.received()[0], message(1, "first"));

    // A slow reader takes one at a time, and nothing when nothing waits.
    modemManager.send(message(3, "reply"));
    modemManager.send(message(4, "more"));
    // Only one message is recorded per call, so "more" still waits on the link.
    ASSERT_TRUE(ui.takeOne(2000ms));
    EXPECT_EQ(ui.received(), std::vector<PeerMessage>{message(3, "reply")});
    ASSERT_TRUE(ui.takeOne(2000ms));
    EXPECT_EQ(ui.received().size(), 2u);
    // With a zero time-out and nothing waiting, this returns false at once.
    EXPECT_FALSE(ui.takeOne(0ms));
    ui.clearReceived();
    modemManager.send(message(3, "reply"));
    EXPECT_TRUE(ui.waitForMessage(hasId(3), 2000ms));
    // Id 4 was taken earlier and cleared at the clearReceived above, so no match can arrive.
    EXPECT_FALSE(ui.waitForMessage(hasId(4), 50ms)) << "a wait for what never comes ends at its time-out";

    ui.clearReceived();
    EXPECT_TRUE(ui.received().empty());
}

TEST_F(SimulatedPeers, WhatTheOtherSideHasNotReadYetIsCountedUntilItReads)
{
    connectPair();
    EXPECT_EQ(ui.sentNotTaken(), 0u);
    ui.send(message(1, "first"));
    ui.send(message(2, "second"));
    // The modem manager has not pumped, so both messages still sit unread.
    EXPECT_GT(ui.sentNotTaken(), 0u) << "the other side read nothing";
    ASSERT_TRUE(modemManager.waitFor([&] { return modemManager.received().size() == 2; }, 2000ms));
    EXPECT_EQ(ui.sentNotTaken(), 0u);
    ui.disconnect();
    // Once disconnected, asking throws because the link is gone.
    EXPECT_THROW(ui.sentNotTaken(), PeerError);
}

TEST_F(SimulatedPeers, ClosingIsNoticedAndEitherSideCanComeBack)
{
    connectPair();
    modemManager.disconnect();
    // The UI notices the close only while it pumps, which waitFor does.
    EXPECT_TRUE(ui.waitFor([&] { return !ui.isConnected(); }, 2000ms));
    EXPECT_THROW(ui.send(message(1, "x")), PeerError);

    ASSERT_TRUE(ui.connect(1000ms));
    // The count goes up for each link that comes up, so the reconnect shows as 2.
    EXPECT_TRUE(modemManager.waitFor([&] { return modemManager.connections() == 2; }, 2000ms));

    ui.disconnect();
    EXPECT_TRUE(modemManager.waitFor([&] { return !modemManager.isConnected(); }, 2000ms));
}

TEST_F(SimulatedPeers, TheUiKeepsTryingUntilTheDaemonListens)
{
    const auto start = std::chrono::steady_clock::now();
    // Nothing listens, so connect retries until its 100ms deadline and returns false; the bound
    // shows it does not overrun.
    EXPECT_FALSE(ui.connect(100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);

    // The other side starts listening a little later, in a process of its own.
    const pid_t server = ::fork();
    // The child starts listening after 300ms and exits 0 only if a link came up and a message
    // arrived; _exit skips the child's static destructors and atexit handlers.
    if (server == 0) {
        std::this_thread::sleep_for(300ms);
        SimulatedModemManager late("modem");
        late.listen();
        const bool greeted = late.waitFor([&] { return late.isConnected(); }, 5000ms)
            && late.waitForMessage([](const PeerMessage&) { return true; }, 5000ms).has_value();
        ::_exit(greeted ? 0 : 1);
    }
    // The 5000ms covers the child's 300ms delay with room to spare.
    EXPECT_TRUE(ui.connect(5000ms));
    ui.send(message(1, "hello"));
    int status = 0;
    ::waitpid(server, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SimulatedPeers, AModemManagerCannotTakeANameThatIsServed)
{
    modemManager.listen();
    SimulatedModemManager second("modem");
    try {
        second.listen();
        FAIL() << "listen succeeded";
    } catch (const PeerError& error) {
        // A name that is being served refuses a second listener with QRMP_E_ALREADY_CONNECTED.
        EXPECT_EQ(error.code(), QRMP_E_ALREADY_CONNECTED);
    }
    modemManager.stopListening();
    EXPECT_FALSE(modemManager.isListening());
    // Once the first stops listening, the name is free again.
    EXPECT_NO_THROW(second.listen());
}
