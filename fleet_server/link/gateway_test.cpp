#include "fleet_server/link/gateway.h"

#include "fleet_server/link/queue_file.h"
#include "fleet_server/link/test_support.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace kavrin {
namespace {

using test::LinkTest;
using test::message;
using test::Peer;
using test::ServerPort;
using test::thrownText;

class GatewayTest : public LinkTest {
protected:
    ~GatewayTest() override { ::unlink(path.c_str()); }

    // The entries the gateway would store now, as "flag:bytes" texts.
    std::vector<std::string> stored()
    {
        gateway.saveQueue(path, false);
        detail::MessageQueue queue;
        detail::loadMessageQueue(path, queue);
        std::vector<std::string> texts;
        for (const auto& entry : queue)
            texts.push_back(std::to_string(entry.flag) + ":" + test::hex(*entry.message));
        return texts;
    }

    const std::string path = ::testing::TempDir() + "gateway-test-queue-" + std::to_string(::getpid());
};

TEST_F(GatewayTest, ActivationIsRefusedInTheWrongState)
{
    ServerPort server;
    EXPECT_FALSE(gateway.isActive());
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { gateway.activate({}, "DEV42"); }), "empty address list");
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { gateway.activate({server.address()}, std::string(256, 'x')); }),
              "login identity too long");
    EXPECT_EQ(thrownText<InvalidOperationException>([&] { gateway.deactivate(); }), "gateway is deactivated");
    EXPECT_FALSE(gateway.isActive());

    gateway.activate({server.address()}, std::string(255, 'x'));
    EXPECT_TRUE(gateway.isActive());
    EXPECT_EQ(thrownText<InvalidOperationException>([&] { gateway.activate({server.address()}, "DEV42"); }),
              "gateway is activated");
    gateway.deactivate();
    EXPECT_EQ(thrownText<InvalidOperationException>([&] { gateway.deactivate(); }), "gateway is deactivated");
}

TEST_F(GatewayTest, SendQueuesOnlyWhatCanBeDelivered)
{
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { gateway.send(nullptr, 0); }), "no message");
    EXPECT_EQ(thrownText<std::runtime_error>([&] { gateway.send(test::patternMessage(65535, 0), 0); }),
              "message too large");
    gateway.send(message("14 01"), 1);  // no link to send it on
    EXPECT_TRUE(stored().empty());

    gateway.send(test::patternMessage(Gateway::largestMessage, 0), 0);
    for (uint32_t i = 1; i < Gateway::queueLimit; ++i) {
        EXPECT_NE(0u, gateway.freeSendPlaces());
        gateway.send(message("14 02"), 0);
    }
    EXPECT_EQ(0u, gateway.freeSendPlaces());
    EXPECT_EQ(thrownText<std::runtime_error>([&] { gateway.send(message("14 03"), 0); }),
              "to many outstanding messages");
    EXPECT_EQ(stored().size(), Gateway::queueLimit);
}

TEST_F(GatewayTest, QueueFileIsLoadedOnlyWhileDisconnectedAndWithoutTheSendLimit)
{
    gateway.send(message("14 01"), 0);
    ServerPort refusing(false);
    gateway.activate({refusing.address()}, "DEV42");
    EXPECT_EQ(thrownText<InvalidOperationException>([&] { gateway.loadQueue(path); }),
              "cannot load message queue in this state");
    EXPECT_EQ(stored(), (std::vector<std::string>{"0:14 01"}));
    gateway.deactivate();

    detail::MessageQueue many;
    for (int i = 0; i < 600; ++i)
        many.push_back(detail::QueueEntry{0, message("14 05")});
    detail::saveMessageQueue(path, {}, many, false);
    gateway.loadQueue(path);
    EXPECT_EQ(stored().size(), 600u);
    EXPECT_EQ(thrownText<std::runtime_error>([&] { gateway.send(message("14 06"), 0); }),
              "to many outstanding messages");

    ::unlink(path.c_str());
    EXPECT_THROW(gateway.loadQueue(path), AOSException);
    EXPECT_TRUE(stored().empty());
}

TEST_F(GatewayTest, SaveWhileConnectedKeepsMessagesInFlightForTheNextRun)
{
    {
        ServerPort server;
        Peer peer = connect(server);
        gateway.send(message("14 01 00 01"), 0);
        ASSERT_EQ(receive(peer, 1).size(), 1u);
        gateway.send(message("14 02 00 02"), 0);
        gateway.saveQueue(path, true);
    }

    // The loaded units go one by one at first, each saved out before the next;
    // the first is written once more, which draws the acknowledgement of a
    // server that acknowledges a unit only once the next one comes.
    Gateway restarted;
    test::RecordingHandler owner;
    owner.queuePath = path;
    restarted.setHandler(&owner);
    restarted.loadQueue(path);
    ServerPort server;
    restarted.activate({server.address()}, "DEV42");
    Peer peer = acceptLogin(server);
    peer.send(test::serverLogin);
    EXPECT_EQ(receive(peer, 2), (std::vector<std::string>{"00 05 03 14 01 00 01", "00 05 03 14 01 00 01"}));
    peer.send("00 06 84 00 03 06 01 01");
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 05 03 14 02 00 02"}));
    EXPECT_EQ(owner.savesDue, 1);
}

// A server that does not acknowledge: the file holds the window and the full
// send queue, no more, however long the sender goes on.
TEST_F(GatewayTest, WhatASaveRewritesIsBoundedByTheWindowAndTheSendQueue)
{
    ServerPort server;
    Peer peer = connect(server);
    uint32_t accepted = 0;
    const auto sendUntilFull = [&] {
        while (gateway.freeSendPlaces() != 0) {
            gateway.send(message("14 01"), 0);
            ++accepted;
        }
    };
    sendUntilFull();
    EXPECT_EQ(receive(peer, Gateway::window).size(), Gateway::window);
    for (int round = 0; round < 3; ++round) {
        sendUntilFull();
        for (int i = 0; i < 20; ++i)
            loop.pass();
    }
    EXPECT_EQ(accepted, Gateway::window + Gateway::queueLimit);
    EXPECT_EQ(stored().size(), Gateway::window + Gateway::queueLimit);
    EXPECT_EQ(thrownText<std::runtime_error>([&] { gateway.send(message("14 02"), 0); }),
              "to many outstanding messages");
}

// While the owner holds them, messages that ask for acknowledgement wait,
// without the link asking to write; a plain message goes, also from behind
// them.
TEST_F(GatewayTest, HeldAcknowledgedMessagesWaitWithoutTheLinkAskingToWrite)
{
    ServerPort server;
    Peer peer = connect(server);
    gateway.holdAcknowledgedMessages(true);
    gateway.send(message("14 02 00 02"), 0);
    gateway.send(message("14 01 00 01"), 1);
    EXPECT_EQ(receive(peer, 1).size(), 1u) << "the plain message alone";
    EXPECT_EQ(gateway.interestMask(), io::AIOEventHandler::readInterest);
    for (int pass = 0; pass < 3; ++pass)
        loop.pass();
    peer.receive();
    EXPECT_EQ(peer.frameCount(), 0u);

    gateway.holdAcknowledgedMessages(false);
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 05 03 14 02 00 02"}));
}

// A consumer given time to catch up holds the handling of the server's data
// units as well as the reading: the units that came in the same read as the
// one that began the hold wait, unacknowledged, and are handled in order
// once it ends. Handled at once, they would all add to what the consumer has
// not taken yet.
TEST_F(GatewayTest, DataUnitsReadWhileAConsumerCatchesUpWaitForIt)
{
    bool caughtUp = false;
    gateway.holdReadingWhile([&] { return !handler.messages.empty() && !caughtUp; });
    ServerPort server;
    Peer peer = connect(server);
    peer.send("00 02 03 01 00 02 03 02 00 02 03 03");
    const uint32_t twoHeld = 2 * (1 + detail::HeldDataUnits::unitHeader);
    ASSERT_TRUE(loop.pumpUntil([&] { return gateway.heldUnitBytes() == twoHeld || handler.messages.size() > 1; }));
    EXPECT_EQ(handler.messages, (std::vector<std::string>{"01"}));
    gateway.handleHeldUnits();
    EXPECT_EQ(handler.messages, (std::vector<std::string>{"01"})) << "still catching up";
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 01 04"})) << "the unit handled alone";

    caughtUp = true;
    gateway.handleHeldUnits();
    EXPECT_EQ(handler.messages, (std::vector<std::string>{"01", "02", "03"}));
    EXPECT_EQ(gateway.heldUnitBytes(), 0u);
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 06 84 00 03 06 01 02"}));
}

TEST_F(GatewayTest, MessageTooLargeForAFrameIsDroppedFromALoadedQueue)
{
    detail::MessageQueue loaded = {detail::QueueEntry{0, test::patternMessage(70000, 0)},
                                   detail::QueueEntry{0, message("14 01")}};
    detail::saveMessageQueue(path, {}, loaded, false);
    gateway.loadQueue(path);

    ServerPort server;
    Peer peer = connect(server);
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 03 03 14 01"}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"0:14 01"}));
    EXPECT_TRUE(gateway.isConnected());
}

TEST_F(GatewayTest, LinkWorksWhateverTheHandlerDoes)
{
    handler.throwOnConnected = true;
    ServerPort server;
    Peer peer = connect(server);
    EXPECT_TRUE(gateway.isConnected());
    gateway.send(message("14 01"), 1);
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 03 02 14 01"}));

    gateway.setHandler(nullptr);
    peer.send("00 03 03 14 02");
    EXPECT_EQ(receive(peer, 1), (std::vector<std::string>{"00 01 04"}));
    EXPECT_TRUE(handler.messages.empty());
}

// A handler that starts the link afresh from inside onDisconnected while the
// link drops: the new connection must not be undone by the change still
// under way, which would leave the gateway active without socket and timer.
TEST_F(GatewayTest, AHandlerMayDeactivateAndActivateAgainWhileTheLinkDrops)
{
    ServerPort server;
    Peer first = connect(server);
    int restarts = 0;
    struct Restarting : test::RecordingHandler {
        std::function<void()> restart;
        void onDisconnected(Gateway& gateway) override
        {
            RecordingHandler::onDisconnected(gateway);
            restart();
        }
    } restarting;
    restarting.restart = [&] {
        ++restarts;
        gateway.deactivate();
        gateway.activate({server.address()}, "DEV42");
    };
    gateway.setHandler(&restarting);
    first.close();
    ASSERT_TRUE(loop.pumpUntil([&] { return restarts == 1; }));
    EXPECT_TRUE(gateway.isActive());
    EXPECT_TRUE(restarting.errorReports.empty()) << "the restart replaced the retry";

    // At once, without a retry delay: the new connection logs in.
    Peer second = acceptLogin(server);
    second.send(test::serverLogin);
    ASSERT_TRUE(loop.pumpUntil([&] { return gateway.isConnected(); }));
    EXPECT_EQ(restarting.connected, 1);
    EXPECT_EQ(restarting.disconnected, 1);
}

TEST_F(GatewayTest, LargeFramesReachASlowReaderIntactAndInOrder)
{
    ServerPort server;
    server.setReceiveBuffer(4096);
    Peer peer = connect(server);
    // Small socket buffers on both ends: the socket takes only part of a frame.
    const int sendBuffer = 8192;
    ASSERT_EQ(setsockopt(gateway.channel()->descriptor(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);

    std::vector<boost::shared_ptr<Buffer>> sent = {test::patternMessage(Gateway::largestMessage, 1)};
    for (uint8_t i = 0; i < 4; ++i)
        sent.push_back(test::patternMessage(60000, static_cast<uint8_t>(i * 50)));
    sent.push_back(message("14 01"));
    // As answers: more bytes than the device's own may take.
    for (const auto& m : sent)
        gateway.send(m, 1, detail::Origin::Answer);

    ASSERT_TRUE(loop.pumpUntil([&] {
        peer.receive(2000);
        return peer.frameCount() >= sent.size();
    }));
    const auto frames = peer.takeFrames();
    ASSERT_EQ(frames.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const Buffer& m = *sent[i];
        std::vector<uint8_t> expected = {static_cast<uint8_t>((m.length() + 1) >> 8),
                                         static_cast<uint8_t>(m.length() + 1), 0x02};
        expected.insert(expected.end(), m.data(), m.data() + m.length());
        EXPECT_TRUE(frames[i] == expected);
    }
    EXPECT_TRUE(gateway.isConnected());
}

} // namespace
} // namespace kavrin
