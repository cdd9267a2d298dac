/*
 * Tests ServerChannel with simulated peers connecting under a name: listening, accepting and
 * receiving, closing and listening again, a name already taken, replacing a peer's connection, an
 * accepted connection that cannot be attached, and a close the library refuses.
 */
#include "local_messaging/qrmp/server_channel.h"

#include "local_messaging/qrmp/exceptions.h"
#include "local_messaging/qrmp/library_faults_for_tests.h"
#include "local_messaging/qrmp/test_support.h"
#include "testing/local_peers/scoped_runtime_dir.h"
#include "testing/local_peers/simulated_modem_manager.h"
#include "testing/local_peers/simulated_ui.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using qrmp::ClientChannel;
using qrmp::ServerChannel;
using qrmp_test::PeerMessage;
using qrmp_test::readable;
using qrmp_test::toPeer;

namespace {

class ServerChannelTest : public ::testing::Test {
protected:
    // Clears any library_faults function installed, such as the replaced close.
    ~ServerChannelTest() override { library_faults::reset(); }

    // Declared first, so it is constructed before the other members and destroyed after them.
    local_peers::ScopedRuntimeDir runtimeDir;
    ServerChannel server{1, 1};
    ClientChannel peer;
    local_peers::SimulatedUi ui{"nav"};
};

} // namespace

TEST_F(ServerChannelTest, ListensAcceptsAPeerAndStopsListeningOnClose)
{
    // No descriptor before the first listen.
    EXPECT_EQ(server.descriptor(), -1);
    server.listen("nav");
    ASSERT_GE(server.descriptor(), 0);
    ASSERT_TRUE(ui.connect(1000ms));
    // The server's descriptor becomes readable once a peer waits to be accepted.
    ASSERT_TRUE(readable(server.descriptor()));
    server.accept(peer);

    ui.send(PeerMessage().setInt8("MessageID", 21));
    ASSERT_TRUE(readable(peer.descriptor()));
    qrmp::Message message;
    peer.receive(message);
    EXPECT_EQ(toPeer(message), PeerMessage().setInt8("MessageID", 21));

    EXPECT_EQ(server.close(), 0);
    EXPECT_EQ(server.descriptor(), -1);
    local_peers::SimulatedUi second{"nav"};
    // A short timeout, since the connect is expected to fail.
    EXPECT_FALSE(second.connect(50ms)) << "nobody listens after close";
    server.listen("nav");
    // The same ServerChannel listens again, without a new library server.
    EXPECT_TRUE(second.connect(1000ms)) << "the same server listens again";
}

TEST_F(ServerChannelTest, ANameThatALiveServerHoldsIsRefused)
{
    local_peers::SimulatedModemManager holder{"nav"};
    holder.listen();
    // The failed listen leaves the server without a descriptor.
    EXPECT_THROW(server.listen("nav"), qrmp::QRMPException<-1023>);
    EXPECT_EQ(server.descriptor(), -1);
}

TEST_F(ServerChannelTest, AcceptingIntoAPeerChannelEndsTheConnectionItHeld)
{
    server.listen("nav");
    ASSERT_TRUE(ui.connect(1000ms));
    server.accept(peer);
    local_peers::SimulatedUi second{"nav"};
    ASSERT_TRUE(second.connect(1000ms));
    // Accepting into the same channel ends the first peer's connection.
    server.accept(peer);
    EXPECT_TRUE(ui.waitFor([&] { return !ui.isConnected(); }, 2000ms)) << "the first peer was not let go";
    second.send(PeerMessage().setUint8("from", 2));
    ASSERT_TRUE(readable(peer.descriptor()));
    qrmp::Message message;
    peer.receive(message);
    EXPECT_EQ(toPeer(message), PeerMessage().setUint8("from", 2));
}

TEST_F(ServerChannelTest, AnAcceptedConnectionThatCannotBeAttachedIsEndedNotLeaked)
{
    // A handle that the library does not know cannot be destroyed.
    uint32_t foreign[16] = {};
    // A handle that attach cannot destroy makes the attach inside accept fail.
    peer.attach(reinterpret_cast<QRMPConnection*>(foreign));
    server.listen("nav");
    ASSERT_TRUE(ui.connect(1000ms));
    EXPECT_THROW(server.accept(peer), qrmp::UnknownQRMPException);
    EXPECT_TRUE(ui.waitFor([&] { return !ui.isConnected(); }, 2000ms)) << "the peer still waits to be served";
    // The peer channel ends up holding no connection at all.
    EXPECT_EQ(peer.descriptor(), -1);
}

TEST_F(ServerChannelTest, ACloseTheLibraryRefusesThrows)
{
    server.listen("nav");
    // The close now reports a system-call failure, thrown as QRMPException<-1018>.
    library_faults::serverClose = [](QRMPServer*) { return QRMP_E_SYSTEM_CALL; };
    EXPECT_THROW(server.close(), qrmp::QRMPException<-1018>);
    library_faults::serverClose = nullptr;
    // Once the replacement is removed, the same server closes normally.
    EXPECT_EQ(server.close(), 0);
}
