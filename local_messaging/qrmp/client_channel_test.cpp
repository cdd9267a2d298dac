/*
 * Tests ClientChannel against a simulated peer in a scoped runtime directory. They cover messages
 * travelling both ways, a descriptor of -1 unless connected, close on empty or unconnected
 * channels, errors arriving as typed or unknown exceptions, and a handle whose destroy fails not
 * blocking the next create.
 */
#include "local_messaging/qrmp/client_channel.h"

#include "local_messaging/qrmp/exceptions.h"
#include "local_messaging/qrmp/test_support.h"
#include "testing/local_peers/scoped_runtime_dir.h"
#include "testing/local_peers/simulated_modem_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

using namespace std::chrono_literals;
using qrmp::ClientChannel;
using qrmp_test::PeerMessage;
using qrmp_test::readable;
using qrmp_test::toPeer;

namespace {

bool isSocket(int descriptor)
{
    struct stat status {};
    // False when fstat fails, so -1 or a closed descriptor is never taken for a socket.
    return ::fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode);
}

class ClientChannelTest : public ::testing::Test {
protected:
    void connect()
    {
        channel.create(1, 2);
        channel.connectTimeout("modem", ClientChannel::libraryTimeout);
        // The connection is also confirmed from the peer's side, within 2 s.
        ASSERT_TRUE(modemManager.waitFor([&] { return modemManager.isConnected(); }, 2000ms));
    }

    local_peers::ScopedRuntimeDir runtimeDir;
    local_peers::SimulatedModemManager modemManager{"modem"};
    ClientChannel channel;
};

} // namespace

TEST_F(ClientChannelTest, CarriesWholeMessagesBothWaysAndShowsItsDescriptorOnlyWhileConnected)
{
    modemManager.listen();
    EXPECT_EQ(channel.descriptor(), -1) << "never created";
    channel.create(1, 2);
    EXPECT_EQ(channel.descriptor(), -1) << "created, not connected";
    connect();
    const int descriptor = channel.descriptor();
    EXPECT_TRUE(isSocket(descriptor));

    qrmp::Message outgoing;
    outgoing.setUint32("SeqNr", 5);
    channel.send(outgoing);
    ASSERT_TRUE(modemManager.waitFor([&] { return !modemManager.received().empty(); }, 2000ms));
    EXPECT_EQ(modemManager.received()[0], PeerMessage().setUint32("SeqNr", 5));
    // send must neither consume nor clear the message's fields.
    EXPECT_EQ(toPeer(outgoing), PeerMessage().setUint32("SeqNr", 5)) << "the message keeps its fields";

    modemManager.send(PeerMessage().setStr("Val", "x"));
    // Receive blocks, so the test first waits until the descriptor is readable.
    ASSERT_TRUE(readable(descriptor));
    qrmp::Message incoming;
    channel.receive(incoming);
    EXPECT_EQ(toPeer(incoming), PeerMessage().setStr("Val", "x"));

    channel.close();
    EXPECT_EQ(channel.descriptor(), -1);
}

TEST_F(ClientChannelTest, AMessageNeverUsedIsSentAsAnEmptyMessage)
{
    modemManager.listen();
    connect();
    qrmp::Message empty;
    channel.send(empty);
    ASSERT_TRUE(modemManager.waitFor([&] { return !modemManager.received().empty(); }, 2000ms));
    // A Message that never held a library message still goes out, with no fields.
    EXPECT_TRUE(modemManager.received()[0].fields().empty());
}

TEST_F(ClientChannelTest, ClosingWhatNeverConnectedOrWasNeverCreatedSucceeds)
{
    EXPECT_EQ(channel.close(), 0) << "no connection at all";
    channel.create(1, 2);
    EXPECT_EQ(channel.close(), 0) << "never connected";
    // A second close of the same connection counts as closed already.
    EXPECT_EQ(channel.close(), 0) << "closed already";
}

TEST_F(ClientChannelTest, ConnectingToANameNobodyServesFailsAtOnce)
{
    channel.create(1, 2);
    try {
        channel.connectTimeout("modem", ClientChannel::libraryTimeout);
        FAIL() << "connected to nobody";
    } catch (const qrmp::UnknownQRMPException& e) {
        // -1012 is the code errorText calls "No such server". It has no class of its own, so it
        // arrives as UnknownQRMPException.
        EXPECT_EQ(e.code(), -1012);
    }
}

TEST_F(ClientChannelTest, AReceiveThatFailsLeavesTheMessageAlone)
{
    modemManager.listen();
    connect();
    modemManager.disconnect();
    // The lost peer makes the descriptor readable, so receive fails at once instead of blocking.
    ASSERT_TRUE(readable(channel.descriptor()));
    qrmp::Message message;
    message.setUint8("kept", 1);
    EXPECT_THROW(channel.receive(message), qrmp::QRMPException<-1024>);
    EXPECT_EQ(toPeer(message), PeerMessage().setUint8("kept", 1));
    // Sending to a lost peer fails as well.
    EXPECT_THROW(channel.send(message), qrmp::AQRMPException);
}

TEST_F(ClientChannelTest, AConnectionThatCannotBeDestroyedNeverBlocksTheNextAttempt)
{
    // A handle that the library does not know cannot be destroyed.
    uint32_t foreign[16] = {};
    // Nothing is held yet, so this attach succeeds. The foreign handle is released by the next
    // create.
    channel.attach(reinterpret_cast<QRMPConnection*>(foreign));
    try {
        channel.create(1, 2);
        FAIL() << "the failed destroy was not reported";
    } catch (const qrmp::UnknownQRMPException& e) {
        // -1005 is "Invalid connection passed", from destroying the foreign handle.
        EXPECT_EQ(e.code(), -1005);
    }
    modemManager.listen();
    // This works because releaseHandle dropped the foreign handle despite the error.
    connect();
    EXPECT_TRUE(isSocket(channel.descriptor()));
}
