#include "fleet_server/link/connection_states.h"

#include "fleet_server/link/gateway.h"
#include "fleet_server/link/queue_file.h"
#include "fleet_server/link/test_support.h"
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <stdexcept>

// Link seams of this test program (see CMakeLists.txt): the socket's switch to
// non-blocking mode and the close of one descriptor can be made to fail.
namespace {
int failingSetFlagsErrno = 0;
int failingCloseDescriptor = -1;
} // namespace

#define QRVD_CONCAT2(a, b) a##b
#define QRVD_CONCAT(a, b) QRVD_CONCAT2(a, b)
extern "C" int QRVD_CONCAT(__real_, QRVD_FCNTL_SYMBOL)(int descriptor, int command, ...);
extern "C" int QRVD_CONCAT(__wrap_, QRVD_FCNTL_SYMBOL)(int descriptor, int command, ...)
{
    // Every command used here takes no argument or an int.
    int argument = 0;
    if (command != F_GETFL && command != F_GETFD) {
        va_list arguments;
        va_start(arguments, command);
        argument = va_arg(arguments, int);
        va_end(arguments);
    }
    if (command == F_SETFL && failingSetFlagsErrno != 0) {
        errno = failingSetFlagsErrno;
        failingSetFlagsErrno = 0;
        return -1;
    }
    return QRVD_CONCAT(__real_, QRVD_FCNTL_SYMBOL)(descriptor, command, argument);
}

extern "C" int __real_close(int descriptor);
extern "C" int __wrap_close(int descriptor)
{
    const int result = __real_close(descriptor);
    if (descriptor != failingCloseDescriptor)
        return result;
    // Released all the same, as the kernel does on EIO.
    failingCloseDescriptor = -1;
    errno = EIO;
    return -1;
}

namespace kavrin {
namespace {

using test::LinkTest;
using test::longestRetryMs;
using test::realTimeMargin;
using test::message;
using test::Peer;
using test::thrownText;
using test::ServerPort;

using Errors = std::map<int, int>;

constexpr uint64_t watchdogMs = 1080000;
constexpr uint64_t loginTimeoutMs = 120000;
constexpr uint64_t ackTimeoutMs = 120000;

// Bytes that wait to be read on the descriptor.
size_t unreadBytes(int descriptor)
{
    int count = 0;
    if (::ioctl(descriptor, FIONREAD, &count) != 0)
        throw std::runtime_error("cannot count what waits to be read");
    return static_cast<size_t>(count);
}

class ConnectionStates : public LinkTest {
protected:
    // Moves the clock on in steps shorter than the watchdog; the server sends
    // a data unit after each step, so that only the timers under test expire.
    void advanceKeepingLinkUp(Peer& peer, uint64_t ms)
    {
        while (ms > 0) {
            const uint64_t step = ms < 900000 ? ms : 900000;
            io::testclock::advance(step);
            ms -= step;
            const size_t before = handler.messages.size();
            peer.send("00 02 02 01");
            ASSERT_TRUE(loop.pumpUntil([&] { return handler.messages.size() > before; }));
        }
    }

    // Activated, the connection accepted and the login received; no answer.
    Peer acceptWithoutLogin(ServerPort& server)
    {
        gateway.activate({server.address()}, "DEV42");
        return acceptLogin(server);
    }
};

TEST_F(ConnectionStates, LogsInWithTheDeviceIdentityAndReportsTheLink)
{
    ServerPort server;
    gateway.activate({server.address()}, "DEV42");
    EXPECT_TRUE(gateway.isActive());
    ASSERT_TRUE(loop.pumpUntil([&] { return server.hasPendingConnection(); }));
    Peer peer = server.accept();

    EXPECT_EQ(receive(peer, 1),
              (std::vector<std::string>{"00 16 81 00 13 07 02 02 00 01 05 44 45 56 34 32 02 02 FF FF 03 02 03 C0"}));
    EXPECT_FALSE(gateway.isConnected());

    peer.send(test::serverLogin);
    ASSERT_TRUE(loop.pumpUntil([&] { return gateway.isConnected(); }));
    EXPECT_EQ(handler.connected, 1);

    peer.send("00 03 02 14 01 00 03 03 14 02");
    ASSERT_TRUE(loop.pumpUntil([&] { return handler.messages.size() == 2; }));
    EXPECT_EQ(handler.messages, (std::vector<std::string>{"14 01", "14 02"}));
}

TEST_F(ConnectionStates, KeepAliveFollowsTheIntervalOfTheServersLogin)
{
    const struct {
        const char* login;
        uint64_t intervalMs;
    } cases[] = {
        {"00 07 81 00 04 03 02 00 0A", 10000},
        {"00 07 81 00 04 03 02 00 00", 1000},
        {"00 01 01", 3600000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        ServerPort server;
        Peer peer = connect(server, c.login);

        advanceKeepingLinkUp(peer, c.intervalMs - realTimeMargin);
        loop.pass();
        loop.pass();
        peer.receive();
        EXPECT_EQ(peer.frameCount(), 0u);

        io::testclock::advance(realTimeMargin);
        EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 01 05"}));
        gateway.deactivate();
    }
}

TEST_F(ConnectionStates, AcknowledgedMessagesAreResentAfterADropAndOthersAreNot)
{
    ServerPort first;
    ServerPort second;
    gateway.send(message("14 01"), 0);
    gateway.send(message("14 02"), 0);
    gateway.send(message("14 03"), 1);  // dropped: not logged in
    Peer peer = connect({first.address(), second.address()}, first);

    gateway.send(message("14 04"), 1);
    EXPECT_EQ(receive(peer, 3), (std::vector<std::string>{"00 03 03 14 01", "00 03 03 14 02", "00 03 02 14 04"}));

    peer.send("00 01 04");  // the first is acknowledged, then the server goes away
    peer.close();
    EXPECT_EQ(errorReport(1), (Errors{{-10000, 1}}));
    EXPECT_EQ(handler.disconnected, 1);
    EXPECT_FALSE(gateway.isConnected());

    // A link that failed after the login is retried with the same server.
    io::testclock::advance(longestRetryMs);
    Peer again = logIn(first);
    EXPECT_FALSE(second.hasPendingConnection());
    EXPECT_EQ(receive(again, 1), (std::vector<std::string>{"00 03 03 14 02"}));
}

TEST_F(ConnectionStates, DropPutsInFlightMessagesFirstAndGivesUpUnacknowledgedOnes)
{
    ServerPort server;
    Peer peer = connect(server);
    gateway.send(message("14 01"), 0);
    ASSERT_EQ(receive(peer, 1).size(), 1u);
    gateway.send(message("14 02"), 7);
    gateway.send(message("14 03"), 0);

    gateway.deactivate();
    EXPECT_EQ(handler.disconnected, 1);

    const std::string path = ::testing::TempDir() + "link-drop-queue";
    gateway.saveQueue(path, false);
    detail::MessageQueue saved;
    detail::loadMessageQueue(path, saved);
    ::unlink(path.c_str());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(test::hex(*saved[0].message), "14 01");
    EXPECT_EQ(test::hex(*saved[1].message), "14 03");
}

TEST_F(ConnectionStates, ReceivedDataIsAcknowledgedInCountsOfAtMost255)
{
    ServerPort server;
    Peer peer = connect(server);

    peer.send("00 02 03 01");
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 01 04"}));

    Buffer many(0, 200);
    for (int i = 0; i < 300; ++i)
        many.append(test::bytes("00 02 03 02").data(), 4);
    peer.send(many);
    EXPECT_EQ(receive(peer, 2), (std::vector<std::string>{"00 06 84 00 03 06 01 FF", "00 06 84 00 03 06 01 2D"}));
    EXPECT_EQ(handler.messages.size(), 301u);
}

TEST_F(ConnectionStates, ReceivedDataIsAcknowledgedOnlyOnceTheHandlerLetsTheAcknowledgementsOut)
{
    ServerPort server;
    Peer peer = connect(server);
    handler.holdAcknowledgements = true;

    peer.send("00 02 03 01 00 02 03 02 00 02 03 03");
    ASSERT_TRUE(loop.pumpUntil([&] { return handler.messages.size() == 3; }));
    // Held: the link goes on writing what is queued, but no acknowledgement.
    gateway.send(message("14 09"), 1);
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 03 02 14 09"}));
    for (int i = 0; i < 20; ++i)
        loop.pass();
    peer.receive();
    EXPECT_EQ(peer.frameCount(), 0u);

    gateway.releaseAcknowledgements();
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 06 84 00 03 06 01 03"}));
}

TEST_F(ConnectionStates, TheLoginOfANewLinkIsQueuedBehindAFullQueue)
{
    for (uint32_t i = 0; i < Gateway::queueLimit; ++i)
        gateway.send(message("14 01"), 0);
    handler.login = message("14 2A");
    ServerPort server;
    Peer peer = connect(server);
    // Only the login passes the limit.
    EXPECT_EQ(thrownText<std::runtime_error>([&] { gateway.send(message("14 02"), 1); }),
              "to many outstanding messages");

    const std::vector<std::string> frames = receive(peer, Gateway::window + 1);
    ASSERT_EQ(frames.size(), Gateway::window + 1);
    EXPECT_EQ(frames.front(), "00 03 03 14 01");
    EXPECT_EQ(frames.back(), "00 03 02 14 2A");
}

// Message number i and the acknowledged data unit that carries it.
boost::shared_ptr<Buffer> numbered(uint32_t i)
{
    char text[16];
    std::snprintf(text, sizeof text, "14 01 %02X %02X", (i >> 8) & 0xFF, i & 0xFF);
    return message(text);
}

std::string numberedFrame(uint32_t i)
{
    return "00 05 03 " + test::hex(*numbered(i));
}

std::vector<std::string> numberedFrames(uint32_t first, uint32_t count)
{
    std::vector<std::string> frames;
    for (uint32_t i = first; i < first + count; ++i)
        frames.push_back(numberedFrame(i));
    return frames;
}

class InFlightWindow : public ConnectionStates {
protected:
    // The owner saves the queue whenever the window waits for it.
    InFlightWindow() { handler.queuePath = path; }
    ~InFlightWindow() override { ::unlink(path.c_str()); }

    const std::string path = ::testing::TempDir() + "in-flight-window-queue-" + std::to_string(::getpid());
    // Sends the messages from..to-1.
    void sendNumbered(uint32_t from, uint32_t to)
    {
        for (uint32_t i = from; i < to; ++i)
            gateway.send(numbered(i), 0);
    }
    // Nothing more arrives at the peer while the loop runs a while.
    void expectSilence(Peer& peer)
    {
        for (int i = 0; i < 20; ++i)
            loop.pass();
        peer.receive();
        EXPECT_EQ(peer.frameCount(), 0u);
    }
};

// The second link starts with a full window's worth and a full queue before
// its login: the login passes them, the rest waits for acknowledgements.
TEST_F(InFlightWindow, BitesAtItsLimitButLetsTheLoginOfANewLinkPass)
{
    ServerPort server;
    Peer first = connect(server);
    sendNumbered(0, Gateway::window);
    EXPECT_EQ(receive(first, Gateway::window), numberedFrames(0, Gateway::window));
    sendNumbered(Gateway::window, Gateway::window + Gateway::queueLimit);
    expectSilence(first);
    EXPECT_EQ(0u, gateway.freeSendPlaces());

    first.close();
    ASSERT_EQ(errorReport(1), (Errors{{-10000, 1}}));
    handler.login = message("14 2A");
    io::testclock::advance(longestRetryMs);
    Peer second = logIn(server);
    std::vector<std::string> expected = numberedFrames(0, Gateway::window);
    expected.push_back("00 03 02 14 2A");
    EXPECT_EQ(receive(second, expected.size()), expected);
    expectSilence(second);
}

TEST_F(InFlightWindow, OwedAcknowledgementsAndKeepAlivesPassAFullWindowThatAcknowledgementsOpenInOrder)
{
    ServerPort server;
    Peer peer = connect(server, "00 07 81 00 04 03 02 00 0A");  // keep-alive every 10 s
    sendNumbered(0, Gateway::window);
    EXPECT_EQ(receive(peer, Gateway::window), numberedFrames(0, Gateway::window));
    sendNumbered(Gateway::window, Gateway::window + 3);
    expectSilence(peer);

    // The link still reads and answers.
    peer.send("00 02 03 01");
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 01 04"}));
    EXPECT_EQ(handler.messages.size(), 1u);
    io::testclock::advance(10000);
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 01 05"}));
    expectSilence(peer);
    EXPECT_EQ(handler.acknowledged, 0);

    // The acknowledged ones stay in the stored queue, and in the window,
    // until the owner saves it; with the rest in flight, the window asks for
    // no save: their acknowledgements will.
    handler.queuePath.clear();
    peer.send("00 06 84 00 03 06 01 02");
    ASSERT_TRUE(loop.pumpUntil([&] { return handler.acknowledged == 1; }));
    expectSilence(peer);
    EXPECT_EQ(handler.savesDue, 0);
    gateway.saveQueue(path, true); // the owner's save for other changes
    EXPECT_EQ(receive(peer, 2), numberedFrames(Gateway::window, 2));
    expectSilence(peer);
    handler.queuePath = path;

    peer.send("00 06 84 00 03 06 01 FF");
    EXPECT_EQ(receive(peer, 1), numberedFrames(Gateway::window + 2, 1));
    EXPECT_EQ(handler.acknowledged, 2);
    // An acknowledgement that covers nothing left in flight changes nothing stored.
    peer.send("00 06 84 00 03 06 01 FF 00 06 84 00 03 06 01 FF 00 06 84 00 03 06 01 FF");
    ASSERT_TRUE(loop.pumpUntil([&] { return handler.acknowledged == 3; }));
    peer.send("00 01 04 00 02 02 02");
    ASSERT_TRUE(loop.pumpUntil([&] { return handler.messages.size() == 2; }));
    EXPECT_EQ(handler.acknowledged, 3);
    EXPECT_TRUE(gateway.isConnected());
}

// A full window beside acknowledged units still in the file waits for the
// acknowledgements of those in flight, which ask for the save: a save for the
// few acknowledged would open it by those few alone.
TEST_F(InFlightWindow, AFullWindowWaitsForTheAcknowledgementsOfWhatIsInFlight)
{
    ServerPort server;
    Peer peer = connect(server);
    sendNumbered(0, 20);
    EXPECT_EQ(receive(peer, 20), numberedFrames(0, 20));
    peer.send("00 06 84 00 03 06 01 0F"); // 15, fewer than a save's batch
    ASSERT_TRUE(loop.pumpUntil([&] { return handler.acknowledged == 1; }));
    EXPECT_EQ(handler.savesDue, 0);
    sendNumbered(20, 40);
    EXPECT_EQ(receive(peer, 12), numberedFrames(20, 12)) << "12 fill the window";
    expectSilence(peer);
    EXPECT_EQ(handler.savesDue, 0);
    peer.send("00 06 84 00 03 06 01 11"); // the 17 in flight
    EXPECT_EQ(receive(peer, 8), numberedFrames(32, 8)) << "the save lets the rest go";
    EXPECT_EQ(handler.savesDue, 1);
}

// After a load the window starts at one unit and grows by one with each
// loaded unit saved out: the server may have accepted, behind any of them,
// units of earlier runs that no file holds. The save of a window whose units
// are all acknowledged doubles it, five saves to the whole window. Each
// window held short ends with a probe, a copy of its newest unit, for a
// server that acknowledges a unit only once the next one comes.
TEST_F(InFlightWindow, AfterALoadTheWindowDoublesWithEachSaveOfItsAcknowledgedUnits)
{
    constexpr uint32_t loaded = Gateway::window + 8;
    sendNumbered(0, loaded);
    gateway.saveQueue(path, true);
    gateway.loadQueue(path);
    ServerPort server;
    Peer peer = connect(server);
    const auto withProbe = [](uint32_t from, uint32_t count) {
        std::vector<std::string> frames = numberedFrames(from, count);
        frames.push_back(frames.back());
        return frames;
    };
    EXPECT_EQ(receive(peer, 2), withProbe(0, 1));
    expectSilence(peer);
    peer.send("00 06 84 00 03 06 01 02");
    EXPECT_EQ(receive(peer, 3), withProbe(1, 2));
    EXPECT_EQ(handler.savesDue, 1);
    peer.send("00 06 84 00 03 06 01 01");
    ASSERT_TRUE(loop.pumpUntil([&] { return handler.acknowledged == 2; }));
    expectSilence(peer);
    EXPECT_EQ(handler.savesDue, 1) << "one unit of the window still in flight";
    const struct {
        const char* acknowledgement; // the rest of the window before, its probe included
        uint32_t units;
    } rounds[] = {
        {"00 06 84 00 03 06 01 02", 4},
        {"00 06 84 00 03 06 01 05", 8},
        {"00 06 84 00 03 06 01 09", 16},
    };
    uint32_t written = 3;
    for (const auto& round : rounds) {
        peer.send(round.acknowledgement);
        EXPECT_EQ(receive(peer, round.units + 1), withProbe(written, round.units));
        written += round.units;
    }
    EXPECT_EQ(handler.savesDue, 4);
    peer.send("00 06 84 00 03 06 01 11");
    EXPECT_EQ(receive(peer, loaded - written), numberedFrames(written, loaded - written))
        << "the rest of the file, the window whole and probed no more";
    EXPECT_EQ(handler.savesDue, 5);
    sendNumbered(loaded, loaded + Gateway::window);
    EXPECT_EQ(receive(peer, Gateway::window - (loaded - written)), numberedFrames(loaded, Gateway::window - (loaded - written)))
        << "the whole window";
    expectSilence(peer);
}

// Once every loaded unit is acknowledged, the window waits only for the save
// that lets them go: a new unit that fills it asks for that save as it is
// written, or a server that acknowledges a unit only when the next one comes
// would wait for it for good.
TEST_F(InFlightWindow, AUnitThatFillsTheWindowBehindTheLoadedOnesAsksForTheSaveAsItIsWritten)
{
    sendNumbered(0, 2);
    gateway.saveQueue(path, true);
    gateway.loadQueue(path);
    ServerPort server;
    Peer peer = connect(server);
    EXPECT_EQ(receive(peer, 2), (std::vector<std::string>{numberedFrame(0), numberedFrame(0)}))
        << "the first unit and its copy";
    peer.send("00 06 84 00 03 06 01 02");
    EXPECT_EQ(receive(peer, 1), numberedFrames(1, 1));
    peer.send("00 01 04");
    ASSERT_TRUE(loop.pumpUntil([&] { return handler.acknowledged == 2; }));
    EXPECT_EQ(handler.savesDue, 1) << "the window had room left when the last loaded unit was acknowledged";
    sendNumbered(2, 3);
    EXPECT_EQ(receive(peer, 1), numberedFrames(2, 1));
    ASSERT_TRUE(loop.pumpUntil([&] { return handler.savesDue == 2; })) << "it filled the window";
    sendNumbered(3, 5);
    EXPECT_EQ(receive(peer, 2), numberedFrames(3, 2)) << "the save opened the whole window";
}

// While too many answers wait, the server's data units are read but held,
// neither handled nor acknowledged, in order; its acknowledgements are taken
// at once, and the held units are handled once the answers have drained.
TEST_F(InFlightWindow, DataUnitsWaitUnhandledWhileTooManyAnswersWait)
{
    ServerPort server;
    Peer peer = connect(server);
    // Answers of 2 KiB, 2,064 bytes of the answers' room each, all of which
    // they may take while the server acknowledges none of the window; once
    // it does, the units held wait until half the backlog's room is free.
    constexpr uint32_t answerSize = 2048;
    constexpr uint32_t roomTaken = answerSize + detail::OutgoingFlow::entryOverhead;
    // As many rounds of the window as leave these waiting, with more than
    // the whole room waiting before the first.
    const uint32_t leftWhenHandled = Gateway::answerBacklog / 2 / roomTaken;
    const uint32_t rounds = (Gateway::answerRoom / roomTaken + Gateway::window - leftWhenHandled) / Gateway::window;
    for (uint32_t i = 0; i < Gateway::window * (rounds + 1) + leftWhenHandled; ++i)
        gateway.send(test::patternMessage(answerSize, static_cast<uint8_t>(i)), 0, detail::Origin::Answer);
    EXPECT_EQ(receive(peer, Gateway::window).size(), Gateway::window);
    peer.send("00 02 03 01 00 02 02 02 00 02 03 03");
    ASSERT_TRUE(loop.pumpUntil([&] { return gateway.heldUnitBytes() == 3 * (1 + detail::HeldDataUnits::unitHeader); }));
    gateway.handleHeldUnits();
    EXPECT_TRUE(handler.messages.empty());
    expectSilence(peer);

    for (uint32_t round = 1; round <= rounds; ++round) {
        peer.send("00 06 84 00 03 06 01 20");
        EXPECT_EQ(receive(peer, Gateway::window).size(), Gateway::window);
        gateway.handleHeldUnits();
        if (round < rounds) {
            ASSERT_TRUE(handler.messages.empty()) << "a single answer's room costs no save of its own";
        }
    }
    EXPECT_EQ(handler.messages, (std::vector<std::string>{"01", "02", "03"}));
    EXPECT_EQ(gateway.heldUnitBytes(), 0u);
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 06 84 00 03 06 01 02"}))
        << "the two acknowledged ones, once handled";
}

// Data units held while the answers waiting leave no room.
class HeldUnits : public InFlightWindow {
protected:
    // What a unit of this payload costs the hold.
    static constexpr uint32_t cost(uint32_t payload) { return payload + detail::HeldDataUnits::unitHeader; }

    // A window of answers of 2 KiB in flight and more than the answers'
    // whole room waiting, which they may take while the server acknowledges
    // none of the window: a further data unit of the server's is held. Eight
    // windows acknowledged leave half the backlog's room taken.
    void fillAnswers(Peer& peer)
    {
        constexpr uint32_t size = 2048;
        constexpr uint32_t roomTaken = size + detail::OutgoingFlow::entryOverhead;
        const uint32_t answers = 9 * Gateway::window + Gateway::answerBacklog / 2 / roomTaken;
        ASSERT_GE((answers - Gateway::window) * roomTaken, Gateway::answerRoom);
        for (uint32_t i = 0; i < answers; ++i)
            gateway.send(test::patternMessage(size, static_cast<uint8_t>(i)), 0, detail::Origin::Answer);
        ASSERT_EQ(receive(peer, Gateway::window).size(), Gateway::window);
    }
    // The server acknowledges a window at a time; eight leave the half of
    // the backlog's room from which handleHeldUnits hands units on.
    void drainAnswers(Peer& peer, int windows)
    {
        for (int w = 0; w < windows; ++w) {
            peer.send("00 06 84 00 03 06 01 20");
            receive(peer, Gateway::window);
        }
    }
    void overflowTheHold(uint8_t type, bool serverCloses, const std::vector<std::string>& acknowledgement);
    // The gateway's acknowledgements among the frames.
    static std::vector<std::string> acknowledgements(Peer& peer)
    {
        std::vector<std::string> found;
        for (const auto& frame : peer.takeFrames())
            if (frame.size() > 2 && (frame[2] & 0x0F) == detail::AckPDU::typeNumber)
                found.push_back(test::hex(frame));
        return found;
    }
};

// A unit that arrives once units could be handled again still waits behind
// those held: handled first, it would be acknowledged in their place.
TEST_F(HeldUnits, ANewDataUnitWaitsBehindThoseHeld)
{
    ServerPort server;
    Peer peer = connect(server);
    fillAnswers(peer);
    peer.send("00 02 03 01 00 02 03 02");
    ASSERT_TRUE(loop.pumpUntil([&] { return gateway.heldUnitBytes() == 2 * cost(1); }));
    drainAnswers(peer, 1);
    peer.send("00 02 03 03");
    ASSERT_TRUE(loop.pumpUntil([&] { return gateway.heldUnitBytes() == 3 * cost(1); }));
    EXPECT_TRUE(handler.messages.empty());
    drainAnswers(peer, 7);
    gateway.handleHeldUnits();
    EXPECT_EQ(handler.messages, (std::vector<std::string>{"01", "02", "03"}));
    ASSERT_TRUE(loop.pumpUntil([&] {
        peer.receive();
        return peer.frameCount() > 0;
    }));
    EXPECT_EQ(acknowledgements(peer), (std::vector<std::string>{"00 06 84 00 03 06 01 03"}));
}

// Units held when the link drops were never acknowledged: the server sends
// them again, so the next link neither handles nor counts them.
TEST_F(HeldUnits, UnitsHeldWhenTheLinkDropsAreForgotten)
{
    ServerPort server;
    Peer first = connect(server);
    fillAnswers(first);
    first.send("00 02 03 01 00 02 03 02");
    ASSERT_TRUE(loop.pumpUntil([&] { return gateway.heldUnitBytes() == 2 * cost(1); }));
    first.close();
    EXPECT_EQ(errorReport(1), (Errors{{-10000, 1}}));
    EXPECT_EQ(gateway.heldUnitBytes(), 0u);

    io::testclock::advance(longestRetryMs);
    Peer second = logIn(server);
    ASSERT_EQ(receive(second, Gateway::window).size(), Gateway::window) << "the window again";
    second.send("00 02 03 03");
    ASSERT_TRUE(loop.pumpUntil([&] { return gateway.heldUnitBytes() == cost(1); }));
    drainAnswers(second, 8);
    gateway.handleHeldUnits();
    EXPECT_EQ(handler.messages, (std::vector<std::string>{"03"}));
    ASSERT_TRUE(loop.pumpUntil([&] {
        second.receive();
        return second.frameCount() > 0;
    }));
    EXPECT_EQ(acknowledgements(second), (std::vector<std::string>{"00 01 04"})) << "the one unit of this link";
}

// More than the hold takes, and the server's acknowledgement behind it: the
// link reads on, keeps the oldest units that fit, refuses the rest, and once
// the kept ones are handled and acknowledged it writes the end of its
// stream, so that the server sends the refused ones again on a new link.
// The units of the given type; the server closes after the device's end, or
// the device leaves after a while.
void HeldUnits::overflowTheHold(uint8_t type, bool serverCloses, const std::vector<std::string>& acknowledgement)
{
    constexpr uint32_t largest = 65534;
    constexpr uint32_t units = 70;
    constexpr uint32_t kept = Gateway::heldUnitsLimit / cost(largest);
    static_assert(kept < units, "the units overflow the hold");
    ServerPort server;
    Peer peer = connect(server);
    fillAnswers(peer);

    Buffer stream(0, 200);
    for (uint32_t unit = 0; unit < units; ++unit) {
        const uint8_t header[3] = {0xFF, 0xFF, type};
        stream.append(header, sizeof header);
        const uint8_t fill = static_cast<uint8_t>(unit);
        for (uint32_t i = 0; i < largest; ++i)
            stream.append(&fill, 1);
    }
    stream.append(test::bytes("00 01 04").data(), 3);
    size_t sent = 0;
    ASSERT_TRUE(loop.pumpUntil([&] {
        sent += peer.sendSome(stream.data() + sent, stream.length() - sent);
        return sent == stream.length() && handler.acknowledged == 1;
    })) << "the acknowledgement behind the units was read";
    EXPECT_EQ(gateway.heldUnitBytes(), kept * cost(largest));
    EXPECT_LE(gateway.heldUnitBytes(), Gateway::heldUnitsLimit);
    EXPECT_TRUE(handler.messages.empty());
    EXPECT_TRUE(gateway.isConnected());

    drainAnswers(peer, 8);
    gateway.handleHeldUnits();
    ASSERT_EQ(handler.messages.size(), kept);
    for (uint32_t unit = 0; unit < kept; ++unit)
        ASSERT_EQ(handler.messages[unit].substr(0, 2), test::hex(std::vector<uint8_t>{static_cast<uint8_t>(unit)}));
    EXPECT_TRUE(loop.pumpUntil([&] {
        peer.receive();
        return peer.sawEnd();
    })) << "the device ended its stream";
    EXPECT_EQ(acknowledgements(peer), acknowledgement) << "the kept units, and no more";
    EXPECT_TRUE(handler.errorReports.empty()) << "the device waits for the server's end";
    if (serverCloses)
        peer.close();
    else
        io::testclock::advance(10000);
    EXPECT_EQ(errorReport(1), (Errors{{-9994, 1}}));
}

TEST_F(HeldUnits, BeyondTheBoundAcknowledgedUnitsAreRefusedAndTheLinkEndsOnceTheKeptAreAcknowledged)
{
    overflowTheHold(detail::DataAckPDU::typeNumber, true, {"00 06 84 00 03 06 01 3F"});
}

TEST_F(HeldUnits, BeyondTheBoundUnacknowledgedUnitsAreRefusedAndTheLinkEndsOnceTheKeptAreHandled)
{
    overflowTheHold(detail::DataPDU::typeNumber, false, {});
}

TEST_F(ConnectionStates, AcknowledgementsKeepTheTimerOnlyForWhatIsStillInFlight)
{
    ServerPort server;
    Peer peer = connect(server);
    for (const char* m : {"14 01", "14 02", "14 03"})
        gateway.send(message(m), 0);
    ASSERT_EQ(receive(peer, 3).size(), 3u);

    // One of three acknowledged late: the timer starts again for the other two.
    io::testclock::advance(ackTimeoutMs - 1000);
    peer.send("00 01 04 00 02 02 01");
    ASSERT_TRUE(loop.pumpUntil([&] { return handler.messages.size() == 1; }));
    io::testclock::advance(ackTimeoutMs - realTimeMargin);
    loop.pass();
    loop.pass();
    EXPECT_TRUE(gateway.isConnected());

    // More than are in flight: nothing is left to time out.
    peer.send("00 06 84 00 03 06 01 05 00 02 02 02");
    ASSERT_TRUE(loop.pumpUntil([&] { return handler.messages.size() == 2; }));
    io::testclock::advance(ackTimeoutMs);
    loop.pass();
    loop.pass();
    EXPECT_TRUE(gateway.isConnected());
    EXPECT_TRUE(handler.errorReports.empty());
}

TEST_F(ConnectionStates, EachFailureIsCountedUnderItsCode)
{
    using Scenario = std::function<void(Peer&)>;
    const struct {
        const char* name;
        bool logIn;
        Scenario fail;
        int code;
    } cases[] = {
        {"server closes before the login", false, [](Peer& peer) { peer.close(); }, -10000},
        {"no login in time", false, [](Peer&) { io::testclock::advance(loginTimeoutMs); }, -9997},
        {"data before the login", false, [](Peer& peer) { peer.send("00 02 02 01"); }, -9998},
        {"server closes while connected", true, [](Peer& peer) { peer.close(); }, -10000},
        {"second login", true, [](Peer& peer) { peer.send("00 01 01"); }, -9998},
        {"silent link", true, [](Peer&) { io::testclock::advance(watchdogMs); }, -9996},
        {"no acknowledgement in time", true,
         [this](Peer& peer) {
             gateway.send(message("14 01"), 0);
             ASSERT_EQ(receive(peer, 1).size(), 1u);
             io::testclock::advance(ackTimeoutMs);
         },
         -9995},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handler.errorReports.clear();
        ServerPort server;
        Peer peer = c.logIn ? connect(server) : acceptWithoutLogin(server);
        c.fail(peer);
        EXPECT_EQ(errorReport(1), (Errors{{c.code, 1}}));
        EXPECT_FALSE(gateway.isConnected());
        gateway.deactivate();
    }
}

// Each keep-alive restarts the watchdog as a data unit does: a server that
// sends nothing else keeps the link, and the watchdog still runs.
TEST_F(ConnectionStates, KeepAlivesAloneFromTheServerKeepTheLinkUp)
{
    ServerPort server;
    Peer peer = connect(server);
    const int descriptor = gateway.channel()->descriptor();
    for (int round = 0; round < 3; ++round) {
        io::testclock::advance(watchdogMs - 60000);
        // Nothing waits to be read: the pass fires what has expired.
        loop.pass();
        ASSERT_TRUE(gateway.isConnected()) << "round " << round;
        peer.send("00 01 05");
        // Arrived at the gateway's socket, and read from it.
        ASSERT_TRUE(loop.pumpUntil([&] { return peer.unacknowledged() == 0 && unreadBytes(descriptor) == 0; }));
    }
    EXPECT_TRUE(handler.errorReports.empty());

    io::testclock::advance(watchdogMs);
    EXPECT_EQ(errorReport(1), (Errors{{-9996, 1}}));
}

TEST_F(ConnectionStates, FailuresBeforeTheLoginMoveOnToTheNextServerAfterARandomDelay)
{
    ServerPort refusing(false);
    ServerPort listening;
    gateway.activate({refusing.address(), listening.address()}, "DEV42");
    EXPECT_EQ(errorReport(1), (Errors{{ECONNREFUSED, 1}}));

    io::testclock::advance(30000 - realTimeMargin);
    loop.pass();
    loop.pass();
    EXPECT_FALSE(listening.hasPendingConnection());
    io::testclock::advance(longestRetryMs - 30000 + realTimeMargin);
    ASSERT_TRUE(loop.pumpUntil([&] { return listening.hasPendingConnection(); }));

    Peer peer = listening.accept();
    ASSERT_EQ(receive(peer, 1).size(), 1u);
    peer.close();
    EXPECT_EQ(errorReport(2), (Errors{{ECONNREFUSED, 1}, {-10000, 1}}));

    io::testclock::advance(longestRetryMs);
    EXPECT_EQ(errorReport(3), (Errors{{ECONNREFUSED, 2}, {-10000, 1}}));
    io::testclock::advance(longestRetryMs);
    EXPECT_TRUE(loop.pumpUntil([&] { return listening.hasPendingConnection(); }));
}

TEST_F(ConnectionStates, SocketThatCannotBeMadeNonBlockingIsRetriedAtTheSameServer)
{
    ServerPort first;
    ServerPort second;
    failingSetFlagsErrno = ENOMEM;
    gateway.activate({first.address(), second.address()}, "DEV42");
    EXPECT_EQ(errorReport(1), (Errors{{ENOMEM, 1}}));
    EXPECT_FALSE(gateway.channel()->isValid());

    io::testclock::advance(longestRetryMs);
    ASSERT_TRUE(loop.pumpUntil([&] { return first.hasPendingConnection(); }));
    EXPECT_FALSE(second.hasPendingConnection());
}

TEST_F(ConnectionStates, FailingCloseKeepsNeitherRetryNorDeactivationFromCompleting)
{
    ServerPort server;
    Peer peer = connect(server);
    failingCloseDescriptor = gateway.channel()->descriptor();
    peer.close();
    EXPECT_EQ(errorReport(1), (Errors{{-10000, 1}}));
    EXPECT_EQ(failingCloseDescriptor, -1);

    io::testclock::advance(longestRetryMs);
    Peer again = logIn(server);
    failingCloseDescriptor = gateway.channel()->descriptor();
    gateway.deactivate();
    EXPECT_EQ(failingCloseDescriptor, -1);
    EXPECT_FALSE(gateway.isActive());

    // The counts start again from zero.
    ServerPort refusing(false);
    gateway.activate({refusing.address()}, "DEV42");
    EXPECT_EQ(errorReport(2), (Errors{{ECONNREFUSED, 1}}));
}

} // namespace
} // namespace kavrin
