/*
 * Reads the descriptors the way a daemon does, straight from the handle objects at fixed offsets
 * with no library call. It then checks that the values are the link's seqpacket sockets and that
 * they are closed once the link or server closes.
 */
#include "libqrmp/qrmp.h"
#include "libqrmp/test_helpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

using namespace qrmp_test;

namespace {

// Exactly as the daemon reads it: no call, a signed 32-bit value at a fixed
// offset of the object.
int32_t daemonView(const void* handle, int offset)
{
    // Reads four bytes at the offset; this matches only while the struct layout keeps fd there.
    return *reinterpret_cast<const int32_t*>(static_cast<const char*>(handle) + offset);
}

int socketOption(int descriptor, int option)
{
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(descriptor, SOL_SOCKET, option, &value, &length), 0);
    return value;
}

bool isOpen(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) != -1;
}

class Descriptor : public LibraryTest {};

} // namespace

TEST_F(Descriptor, LiesWhereTheDaemonReadsItAndIsTheLinksSocket)
{
    Link link = openLink("nav");
    ASSERT_EQ(QRMPServerValidate(link.server.get()), 0);
    // 136 follows from struct QRMPServer: magic, state, timeoutUs, optionA, optionB and ownerPid
    // take 28 bytes, plus the 108-byte sun_path on Linux.
    const int serverFd = daemonView(link.server.get(), 136);
    EXPECT_EQ(socketOption(serverFd, SO_TYPE), SOCK_SEQPACKET);
    EXPECT_EQ(socketOption(serverFd, SO_ACCEPTCONN), 1);

    ASSERT_EQ(QRMPConnectionValidate(link.client.get()), 0);
    ASSERT_EQ(QRMPConnectionValidate(link.accepted.get()), 0);
    // 24 follows from struct QRMPConnection: magic, state, timeoutUs, optionA and optionB take 4 +
    // 4 + 8 + 4 + 4 bytes.
    const int clientFd = daemonView(link.client.get(), 24);
    const int acceptedFd = daemonView(link.accepted.get(), 24);
    EXPECT_EQ(socketOption(clientFd, SO_TYPE), SOCK_SEQPACKET);
    EXPECT_EQ(socketOption(acceptedFd, SO_TYPE), SOCK_SEQPACKET);

    // The two values are the two ends of this link.
    EXPECT_FALSE(readable(acceptedFd));
    check(QRMPConnectionSendBlocking(link.client.get(), textMessage("Text", "x").get()), "send");
    EXPECT_TRUE(readable(acceptedFd, 1000));
    // Only the receiving end turns readable, which shows the two values are opposite ends of one
    // link.
    EXPECT_FALSE(readable(clientFd));
}

TEST_F(Descriptor, IsReleasedWhenTheLinkEndsAndValidateThenFails)
{
    Link link = openLink("nav");
    const int serverFd = daemonView(link.server.get(), 136);
    const int clientFd = daemonView(link.client.get(), 24);

    ASSERT_EQ(QRMPConnectionClose(link.client.get()), 0);
    EXPECT_EQ(QRMPConnectionValidate(link.client.get()), QRMP_E_NOT_CONNECTED);
    // After close, the saved number no longer names an open descriptor, and validate fails just as
    // for a connection that was never connected.
    EXPECT_FALSE(isOpen(clientFd));

    ASSERT_EQ(QRMPServerClose(link.server.get()), 0);
    EXPECT_EQ(QRMPServerValidate(link.server.get()), QRMP_E_NOT_LISTENING);
    EXPECT_FALSE(isOpen(serverFd));

    QRMPConnection* created = nullptr;
    ASSERT_EQ(QRMPConnectionCreate(&created, 1000000, 1, 2), 0);
    ConnectionHandle neverConnected(created);
    EXPECT_EQ(QRMPConnectionValidate(created), QRMP_E_NOT_CONNECTED);
}
