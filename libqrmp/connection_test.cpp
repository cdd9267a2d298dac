/*
 * Tests the connection calls of the library against real socket links built by the test helpers,
 * some with peers in child processes. The tests cover error codes for null handles and wrong
 * states, connect failures and time-outs, field-by-field exchange in both directions, and how the
 * descriptor's readability follows waiting messages and peer loss. The two local helpers each
 * receive one message. One keeps only the result code; the other turns the message into a
 * PeerMessage so whole messages can be compared with ==.
 */
#include "libqrmp/qrmp.h"
#include "libqrmp/test_helpers.h"
#include "testing/local_peers/peer_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace qrmp_test;
using local_peers::PeerMessage;

namespace {

class Connection : public LibraryTest {};

// Returns only the result code. The message pointer stays null when the receive fails, and it is
// handed to a MessageHandle before returning.
int receiveResult(QRMPConnection* connection)
{
    QRMPMessage* raw = nullptr;
    int result = QRMPConnectionReceiveBlocking(connection, &raw);
    MessageHandle owned(raw);
    return result;
}

// Unlike receiveResult, a failed receive goes through check. The message is converted while the
// MessageHandle still holds it.
PeerMessage receivePeerMessage(QRMPConnection* connection)
{
    QRMPMessage* raw = nullptr;
    check(QRMPConnectionReceiveBlocking(connection, &raw), "QRMPConnectionReceiveBlocking");
    MessageHandle owned(raw);
    return PeerMessage::fromLibrary(*raw);
}

} // namespace

TEST_F(Connection, NullHandlesAndLinksNeverMadeOrClosedAlready)
{
    EXPECT_EQ(QRMPConnectionDestroy(nullptr), QRMP_E_NULL_CONNECTION);
    EXPECT_EQ(QRMPConnectionClose(nullptr), QRMP_E_NULL_CONNECTION);
    EXPECT_EQ(QRMPConnectionValidate(nullptr), QRMP_E_NULL_CONNECTION);
    EXPECT_EQ(QRMPConnectionConnectTimeout(nullptr, "nav", 1000000), QRMP_E_NULL_CONNECTION);
    // Create reports a null output pointer as QRMP_E_INVALID_ARGUMENT, unlike the calls above,
    // which report a null handle.
    EXPECT_EQ(QRMPConnectionCreate(nullptr, 1000000, 1, 2), QRMP_E_INVALID_ARGUMENT);

    QRMPConnection* created = nullptr;
    ASSERT_EQ(QRMPConnectionCreate(&created, 1000000, 1, 2), 0);
    ConnectionHandle connection(created);
    MessageHandle message = local_peers::newMessage();
    QRMPMessage* received = nullptr;
    // Close returns 0 here before any connect, twice in a row, and again below on a live link.
    EXPECT_EQ(QRMPConnectionClose(created), 0) << "never connected";
    EXPECT_EQ(QRMPConnectionClose(created), 0) << "closed already";
    EXPECT_EQ(QRMPConnectionSendBlocking(created, message.get()), QRMP_E_NOT_CONNECTED);
    EXPECT_EQ(QRMPConnectionReceiveBlocking(created, &received), QRMP_E_NOT_CONNECTED);

    ServerHandle server = listeningServer("nav");
    ASSERT_EQ(QRMPConnectionConnectTimeout(created, "nav", 1000000), 0);
    // A second connect on a connected handle is refused rather than replacing the link.
    EXPECT_EQ(QRMPConnectionConnectTimeout(created, "nav", 1000000), QRMP_E_ALREADY_CONNECTED);
    EXPECT_EQ(QRMPConnectionSendBlocking(created, nullptr), QRMP_E_NULL_MESSAGE);
    EXPECT_EQ(QRMPConnectionReceiveBlocking(created, nullptr), QRMP_E_INVALID_ARGUMENT);
    EXPECT_EQ(QRMPConnectionClose(created), 0);
    EXPECT_EQ(QRMPConnectionClose(created), 0);
    // A closed connection can be connected again.
    EXPECT_EQ(QRMPConnectionConnectTimeout(created, "nav", 1000000), 0);
}

TEST_F(Connection, ConnectToANameNobodyServesFailsAtOnce)
{
    QRMPConnection* created = nullptr;
    ASSERT_EQ(QRMPConnectionCreate(&created, 1000000, 1, 2), 0);
    ConnectionHandle connection(created);

    int result = 0;
    // With no endpoint for "nobody", the connect must fail in under 500 ms instead of waiting out
    // its 1000000 time-out.
    EXPECT_LT(elapsedMs([&] { result = QRMPConnectionConnectTimeout(created, "nobody", 1000000); }), 500);
    EXPECT_EQ(result, QRMP_E_NO_SUCH_SERVER);

    // The endpoint of a server that was killed is still there.
    Signal listening;
    // The child is killed with SIGKILL before it can close its server. The connect must then
    // report QRMP_E_NOT_LISTENING within 500 ms and leave the handle unconnected.
    Child server(holdingUntilKilled([] { return listeningServer("killed"); }, listening));
    ASSERT_TRUE(listening.await(5000));
    ::kill(server.pid(), SIGKILL);
    server.wait();
    EXPECT_LT(elapsedMs([&] { result = QRMPConnectionConnectTimeout(created, "killed", 1000000); }), 500);
    EXPECT_EQ(result, QRMP_E_NOT_LISTENING);
    EXPECT_EQ(QRMPConnectionValidate(created), QRMP_E_NOT_CONNECTED);
}

TEST_F(Connection, ConnectGivesUpWithinItsTimeOutWhileTheServerHasTooManyPeersWaiting)
{
    ServerHandle server = listeningServer("nav");
    std::vector<ConnectionHandle> waiting;
    int result = 0;
    long long longest = 0;
    // Nothing accepts these connections, so each one that succeeds stays queued at the server. The
    // loop ends at the first failed connect or after 100 connections; if all 100 succeed, result
    // stays 0 and the check below fails.
    while (result == 0 && waiting.size() < 100) {
        QRMPConnection* raw = nullptr;
        check(QRMPConnectionCreate(&raw, 1000000, 1, 2), "QRMPConnectionCreate");
        waiting.emplace_back(raw);
        // longest keeps the slowest attempt, including successful ones, so every connect with a
        // 100000 time-out must return within one second.
        longest = std::max(longest, elapsedMs([&] { result = QRMPConnectionConnectTimeout(raw, "nav", 100000); }));
    }
    EXPECT_EQ(result, QRMP_E_TIMEOUT);
    EXPECT_LT(longest, 1000);
}

TEST_F(Connection, MessagesCrossFieldByFieldInBothDirections)
{
    Link link = openLink("nav");
    PeerMessage sent;
    // Each numeric field sits at an edge of its range, next to a non-ASCII char, a UTF-8 string
    // and an empty string. A round trip that changes any value or drops an empty text breaks
    // equality.
    sent.setInt8("Int8", std::numeric_limits<int8_t>::min())
        .setUint8("Uint8", 0xff)
        .setInt16("Int16", std::numeric_limits<int16_t>::min())
        .setUint16("Uint16", 0xffff)
        .setInt32("Int32", std::numeric_limits<int32_t>::min())
        .setUint32("Uint32", 0xffffffffu)
        .setLong64("Long64", std::numeric_limits<int64_t>::min())
        .setBool("Bool", true)
        .setChr("Chr", static_cast<char>(0xe4))
        .setStr("Str", "Stra\xc3\x9f" "e 1")
        .setStr("Empty", "")
        .setInt32("MessageID", 3);
    check(QRMPConnectionSendBlocking(link.client.get(), sent.toLibrary().get()), "send");
    EXPECT_EQ(receivePeerMessage(link.accepted.get()), sent);

    PeerMessage reply;
    reply.setInt32("MessageID", 4).setLong64("Long64", std::numeric_limits<int64_t>::max());
    check(QRMPConnectionSendBlocking(link.accepted.get(), reply.toLibrary().get()), "send");
    EXPECT_EQ(receivePeerMessage(link.client.get()), reply);

    // An empty message is a message too.
    check(QRMPConnectionSendBlocking(link.client.get(), local_peers::newMessage().get()), "send");
    // A message with no fields still arrives as a message with an empty field list.
    EXPECT_TRUE(receivePeerMessage(link.accepted.get()).fields().empty());
}

TEST_F(Connection, DescriptorIsReadableOnlyWhileAWholeMessageWaits)
{
    Link link = openLink("nav");
    const int fd = descriptorOf(link.accepted.get());
    EXPECT_FALSE(readable(fd));

    // A text just under the maximum message size makes the first message large.
    const std::string large(QRMP_MAX_MESSAGE_SIZE - 64, 'x');
    check(QRMPConnectionSendBlocking(link.client.get(), textMessage("Text", large.c_str()).get()), "send");
    check(QRMPConnectionSendBlocking(link.client.get(), textMessage("Text", "second").get()), "send");
    ASSERT_TRUE(readable(fd, 1000));

    QRMPMessage* raw = nullptr;
    ASSERT_EQ(QRMPConnectionReceiveBlocking(link.accepted.get(), &raw), 0);
    MessageHandle first(raw);
    // A string field's size counts its terminating NUL, so it is the text's length plus one.
    EXPECT_EQ(QRMPGetFieldSize(raw, "Text"), static_cast<int>(large.size()) + 1);
    EXPECT_TRUE(readable(fd)) << "the second message still waits";
    EXPECT_EQ(receiveText(link.accepted.get(), "Text"), "second");
    EXPECT_FALSE(readable(fd));
}

TEST_F(Connection, ReceiveWaitsOnlyWhenNothingWaitsAndThenNoLongerThanItsTimeOut)
{
    Link shortWait = openLink("short", 100000);
    int result = 0;
    // Read as microseconds, the 100000 given to openLink is 100 ms. Accepting 90 to 999 ms catches
    // a receive that returns early as well as one that overruns.
    const long long waited = elapsedMs([&] { result = receiveResult(shortWait.client.get()); });
    EXPECT_EQ(result, QRMP_E_TIMEOUT);
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, 1000);
    EXPECT_EQ(QRMPConnectionValidate(shortWait.client.get()), 0) << "a time-out does not end the link";

    Link longWait = openLink("long", 5000000);
    check(QRMPConnectionSendBlocking(longWait.accepted.get(), textMessage("Text", "x").get()), "send");
    // A message that is already waiting returns at once, despite the 5000000 time-out.
    EXPECT_LT(elapsedMs([&] { EXPECT_EQ(receiveText(longWait.client.get(), "Text"), "x"); }), 1000);
}

TEST_F(Connection, BlockingSendGivesUpWithinItsTimeOutWhenThePeerStopsReading)
{
    // Nobody reads the accepted end, so the 16384-byte messages fill the link until a send cannot
    // finish in time. Up to 10000 sends are tried, and each must return within one second.
    Link link = openLink("nav", 100000);
    const MessageHandle message = textMessage("Text", std::string(16384, 'x').c_str());
    int result = 0;
    long long longest = 0;
    for (int sent = 0; sent < 10000 && result == 0; ++sent)
        longest = std::max(longest, elapsedMs([&] { result = QRMPConnectionSendBlocking(link.client.get(), message.get()); }));
    EXPECT_EQ(result, QRMP_E_TIMEOUT);
    EXPECT_LT(longest, 1000);
    // What went before is intact and the link still works once the peer reads.
    EXPECT_EQ(receivePeerMessage(link.accepted.get()).text("Text"), std::string(16384, 'x'));
}

TEST_F(Connection, AMessageTooLargeToSendIsRefusedAndNothingArrives)
{
    Link link = openLink("nav");
    // Each 40000-character text is set without error, so the send refuses the two together, not
    // either one alone.
    MessageHandle message = textMessage("A", std::string(40000, 'a').c_str());
    check(QRMPSetFieldStr(message.get(), "B", std::string(40000, 'b').c_str()), "set");
    EXPECT_EQ(QRMPConnectionSendBlocking(link.client.get(), message.get()), QRMP_E_INVALID_ARGUMENT);
    // The refused message writes nothing: the accepted end stays unreadable for 100 ms, and the
    // client still validates.
    EXPECT_FALSE(readable(descriptorOf(link.accepted.get()), 100));
    EXPECT_EQ(QRMPConnectionValidate(link.client.get()), 0);
}

TEST_F(Connection, PeerLossIsReadableAndFailsReceiveAndSendAfterWhatWasSent)
{
    Link link = openLink("nav");
    check(QRMPConnectionSendBlocking(link.client.get(), textMessage("Text", "last words").get()), "send");
    ASSERT_EQ(QRMPConnectionClose(link.client.get()), 0);

    const int fd = descriptorOf(link.accepted.get());
    // The client's close makes the accepted end readable, with its last message still queued ahead
    // of the loss.
    ASSERT_TRUE(readable(fd, 1000));
    EXPECT_EQ(receiveText(link.accepted.get(), "Text"), "last words") << "nothing sent before the loss is lost";
    EXPECT_TRUE(readable(fd)) << "the loss itself stays readable for an event loop";
    // After the last message, both receive and send report QRMP_E_EOF.
    EXPECT_EQ(receiveResult(link.accepted.get()), QRMP_E_EOF);
    EXPECT_EQ(QRMPConnectionSendBlocking(link.accepted.get(), textMessage("Text", "x").get()), QRMP_E_EOF);
}

TEST_F(Connection, AKilledPeerProcessTurnsTheDescriptorReadable)
{
    ServerHandle server = listeningServer("nav");
    Signal connected;
    // The child connects, signals and waits to be killed, so the accepted end starts with nothing
    // to read.
    Child peer(holdingUntilKilled([] { return connectedClient("nav"); }, connected));
    ASSERT_TRUE(connected.await(5000));
    QRMPConnection* raw = nullptr;
    ASSERT_EQ(QRMPServerAccept(server.get(), &raw), 0);
    ConnectionHandle accepted(raw);
    EXPECT_FALSE(readable(descriptorOf(raw)));

    ::kill(peer.pid(), SIGKILL);
    peer.wait();
    // The killed process never closed its end, yet the descriptor must turn readable within one
    // second.
    EXPECT_TRUE(readable(descriptorOf(raw), 1000));
    EXPECT_EQ(receiveResult(raw), QRMP_E_EOF);
}

TEST_F(Connection, APeerInAnotherProcessExchangesMessages)
{
    ServerHandle server = listeningServer("nav");
    // The child exits with 0 only if it gets "pong" back for its "ping". Its exit status carries
    // that check to this process through peer.wait.
    Child peer([&] {
        ConnectionHandle client = connectedClient("nav", 5000000);
        check(QRMPConnectionSendBlocking(client.get(), textMessage("Text", "ping").get()), "send");
        return receiveText(client.get(), "Text") == "pong" ? 0 : 1;
    });
    // Waiting until the listening descriptor is readable means the child has connected before
    // QRMPServerAccept runs.
    ASSERT_TRUE(readable(descriptorOf(server.get()), 5000));
    QRMPConnection* raw = nullptr;
    ASSERT_EQ(QRMPServerAccept(server.get(), &raw), 0);
    ConnectionHandle accepted(raw);
    ASSERT_TRUE(readable(descriptorOf(raw), 5000));
    EXPECT_EQ(receiveText(raw, "Text"), "ping");
    check(QRMPConnectionSendBlocking(raw, textMessage("Text", "pong").get()), "send");
    EXPECT_EQ(peer.wait(), 0);
}
