/*
 * Tests the server lifecycle through the public API within the LibraryTest fixture, with the test
 * helpers making clients, servers and linked pairs. The small functions below return only the code
 * of a single connect or accept, taking ownership of any connection that was made so the tests can
 * compare codes. The tests cover: refused null handles; listening, closing and listening again
 * under one name; keeping accepted connections after close; the accept time-out; names held by a
 * live, a killed or a forked process; and accept when the process has no descriptors left.
 */
#include "libqrmp/qrmp.h"
#include "libqrmp/test_helpers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <vector>

using namespace qrmp_test;

namespace {

class Server : public LibraryTest {};

int connectResult(const char* name)
{
    QRMPConnection* raw = nullptr;
    // The connection gets its own one-second time-out, and connect is given one second as well.
    check(QRMPConnectionCreate(&raw, 1000000, 1, 2), "QRMPConnectionCreate");
    ConnectionHandle connection(raw);
    return QRMPConnectionConnectTimeout(raw, name, 1000000);
}

ServerHandle createdServer(int timeoutUs = 1000000)
{
    QRMPServer* raw = nullptr;
    check(QRMPServerCreate(&raw, timeoutUs, 1, 1), "QRMPServerCreate");
    return ServerHandle(raw);
}

int acceptResult(QRMPServer* server)
{
    QRMPConnection* raw = nullptr;
    int result = QRMPServerAccept(server, &raw);
    // Owned even when accept failed, so a connection made by a successful accept is not leaked.
    ConnectionHandle owned(raw);
    return result;
}

} // namespace

TEST_F(Server, NullHandlesAreRefused)
{
    QRMPConnection* connection = nullptr;
    EXPECT_EQ(QRMPServerDestroy(nullptr), QRMP_E_NULL_SERVER);
    EXPECT_EQ(QRMPServerClose(nullptr), QRMP_E_NULL_SERVER);
    EXPECT_EQ(QRMPServerValidate(nullptr), QRMP_E_NULL_SERVER);
    EXPECT_EQ(QRMPServerListen(nullptr, "nav"), QRMP_E_NULL_SERVER);
    EXPECT_EQ(QRMPServerAccept(nullptr, &connection), QRMP_E_NULL_SERVER);
    EXPECT_EQ(QRMPServerCreate(nullptr, 1000000, 1, 1), QRMP_E_INVALID_ARGUMENT);
    ServerHandle server = listeningServer("nav");
    EXPECT_EQ(QRMPServerAccept(server.get(), nullptr), QRMP_E_INVALID_ARGUMENT);
}

TEST_F(Server, ListensCloseAndListensAgainUnderTheSameName)
{
    ServerHandle server = createdServer();
    EXPECT_EQ(QRMPServerValidate(server.get()), QRMP_E_NOT_LISTENING);
    // An idle server refuses accept with the same code that validate gives.
    EXPECT_EQ(acceptResult(server.get()), QRMP_E_NOT_LISTENING);
    EXPECT_EQ(QRMPServerClose(server.get()), 0) << "not listening yet";

    ASSERT_EQ(QRMPServerListen(server.get(), "nav"), 0);
    EXPECT_EQ(QRMPServerValidate(server.get()), 0);
    // A second listen on an active server is refused before any name lookup, even for the name it
    // already holds.
    EXPECT_EQ(QRMPServerListen(server.get(), "nav"), QRMP_E_ALREADY_CONNECTED);

    ASSERT_EQ(QRMPServerClose(server.get()), 0);
    EXPECT_EQ(QRMPServerValidate(server.get()), QRMP_E_NOT_LISTENING);
    // Close unlinks the socket file, so a client finds no endpoint at all rather than one left
    // behind.
    EXPECT_EQ(connectResult("nav"), QRMP_E_NO_SUCH_SERVER) << "closing removes the endpoint";
    EXPECT_EQ(QRMPServerClose(server.get()), 0) << "closed already";

    ASSERT_EQ(QRMPServerListen(server.get(), "nav"), 0);
    ConnectionHandle client = connectedClient("nav");
    EXPECT_EQ(acceptResult(server.get()), 0);

    // Released from the handle so the test can call destroy itself and check its result.
    QRMPServer* destroyed = server.release();
    ASSERT_EQ(QRMPServerDestroy(destroyed), 0);
    EXPECT_EQ(connectResult("nav"), QRMP_E_NO_SUCH_SERVER) << "destroying a listening server removes the endpoint";
}

TEST_F(Server, CloseStopsListeningButKeepsAcceptedConnections)
{
    Link link = openLink("nav");
    ConnectionHandle notAccepted = connectedClient("nav");
    ASSERT_EQ(QRMPServerClose(link.server.get()), 0);

    check(QRMPConnectionSendBlocking(link.client.get(), textMessage("Text", "still here").get()), "send");
    ASSERT_TRUE(readable(descriptorOf(link.accepted.get()), 1000));
    EXPECT_EQ(receiveText(link.accepted.get(), "Text"), "still here");

    // A peer that was still waiting to be accepted learns that it never will be.
    ASSERT_TRUE(readable(descriptorOf(notAccepted.get()), 1000));
    QRMPMessage* raw = nullptr;
    EXPECT_EQ(QRMPConnectionReceiveBlocking(notAccepted.get(), &raw), QRMP_E_EOF);
}

TEST_F(Server, AcceptWithoutAWaitingPeerGivesUpWithinItsTimeOut)
{
    // 100000 microseconds is 100 ms; the bounds below allow 10 ms of early wake-up and well under
    // a second of lateness.
    ServerHandle server = createdServer(100000);
    ASSERT_EQ(QRMPServerListen(server.get(), "nav"), 0);
    int result = 0;
    const long long waited = elapsedMs([&] { result = acceptResult(server.get()); });
    EXPECT_EQ(result, QRMP_E_TIMEOUT);
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, 1000);
}

TEST_F(Server, ALiveNameIsRefusedAndTheServerHoldingItIsUndisturbed)
{
    ServerHandle first = listeningServer("nav");
    ServerHandle second = createdServer();
    EXPECT_EQ(QRMPServerListen(second.get(), "nav"), QRMP_E_ALREADY_CONNECTED);
    EXPECT_EQ(QRMPServerValidate(second.get()), QRMP_E_NOT_LISTENING);
    // The refused listen never reached the endpoint, so no peer was queued at the first server.
    EXPECT_FALSE(readable(descriptorOf(first.get()))) << "no peer was left at the live server";

    // The refused server has not removed the live one's endpoint either.
    ConnectionHandle client = connectedClient("nav");
    QRMPConnection* raw = nullptr;
    ASSERT_EQ(QRMPServerAccept(first.get(), &raw), 0);
    ConnectionHandle accepted(raw);
    check(QRMPConnectionSendBlocking(client.get(), textMessage("Text", "hello").get()), "send");
    EXPECT_EQ(receiveText(raw, "Text"), "hello");
}

TEST_F(Server, ANameHeldByAnotherProcessIsFreeAgainOnceThatProcessIsKilled)
{
    Signal listening;
    Child holder(holdingUntilKilled([] { return listeningServer("nav"); }, listening));
    ASSERT_TRUE(listening.await(5000));
    ServerHandle server = createdServer();
    EXPECT_EQ(QRMPServerListen(server.get(), "nav"), QRMP_E_ALREADY_CONNECTED);

    ::kill(holder.pid(), SIGKILL);
    holder.wait();
    // The socket file is still there with nobody behind it, which is what sets NOT_LISTENING apart
    // from NO_SUCH_SERVER.
    EXPECT_EQ(connectResult("nav"), QRMP_E_NOT_LISTENING) << "the endpoint was left behind";
    // The lock is free now, so listen removes the socket file that was left behind and binds its
    // own.
    ASSERT_EQ(QRMPServerListen(server.get(), "nav"), 0);
    EXPECT_EQ(connectResult("nav"), 0);
}

TEST_F(Server, AForkedChildClosingItsCopyLeavesTheParentsEndpoint)
{
    ServerHandle server = listeningServer("nav");
    // The child's ownerPid check fails, so its close skips the unlink; the parent still holds the
    // lock through its own descriptor.
    Child child([&] { return QRMPServerClose(server.get()) == 0 ? 0 : 1; });
    ASSERT_EQ(child.wait(), 0);
    EXPECT_EQ(connectResult("nav"), 0);
    EXPECT_EQ(acceptResult(server.get()), 0);
}

// Out of descriptors, accept cannot give the peer a connection; it must still
// take it off the queue, or an event loop would find the server readable for
// ever. Run in a child, whose descriptor limit can be lowered safely.
TEST_F(Server, AFailedAcceptStillTakesThePeerOffTheQueue)
{
    Child child([] {
        // 64 descriptors is low enough that the loop below soon fills them all.
        const rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 1;
        ServerHandle server = listeningServer("nav");
        ConnectionHandle client = connectedClient("nav");
        std::vector<int> filler;
        // Duplicating standard input until it fails takes every remaining descriptor, including
        // the one a new connection would need.
        for (int fd; (fd = ::dup(0)) >= 0;)
            filler.push_back(fd);
        // Each non-zero return names the step that failed, and the parent expects the child to
        // exit with 0.
        if (errno != EMFILE)
            return 2;
        if (acceptResult(server.get()) != QRMP_E_SYSTEM_CALL)
            return 3;
        // The failed accept still took the peer through the reserve descriptor, so the server is
        // no longer readable.
        if (readable(descriptorOf(server.get())))
            return 4;
        for (int fd : filler)
            ::close(fd);
        if (!readable(descriptorOf(client.get()), 1000))
            return 5;
        QRMPMessage* raw = nullptr;
        if (QRMPConnectionReceiveBlocking(client.get(), &raw) != QRMP_E_EOF)
            return 6;
        // With descriptors to spare again, the server accepts as before.
        ConnectionHandle next = connectedClient("nav");
        // Closing the fillers frees descriptors, and the reserve was reopened during the drop, so
        // a new peer is accepted.
        return acceptResult(server.get()) == 0 ? 0 : 7;
    });
    EXPECT_EQ(child.wait(), 0);
}
