/*
 * Drives a FleetServer from the test thread against RawClient, a bare loopback TCP socket that
 * writes hand-built frames and reads the raw bytes that come back. Each test writes from the
 * client, then pumps the server through waitFor until the expected PDUs are recorded, and only
 * then inspects the record or reads the answers. The tests cover the login answer, the
 * acknowledgement modes, the reference history, sending, malformed input, dropping and refusing
 * connections, serving devices in turn, and logging.
 */
#include "testing/fleet_sim/fleet_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <linux/sockios.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/fleet_sim/message_table.h"
#include "testing/fleet_sim/node_codec.h"

namespace fleetsim {
namespace {

// Bounds every wait in these tests, in milliseconds: the server's waitFor, the client's poll, and
// waitTaken's loop of one-millisecond sleeps.
constexpr int kTimeoutMs = 5000;

// A device stand-in that speaks frames by hand over a plain socket.
class RawClient {
public:
    // Connects at once with a blocking connect to the loopback address; a failure does not throw
    // but is kept as its errno, so a test can check for ECONNREFUSED while the server refuses.
    explicit RawClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool ok = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // errno is read straight after connect, before any other call can overwrite it.
        connectError_ = ok ? 0 : errno;
    }
    // Closing the socket is how a test hangs up; the server sees the close when it next pumps.
    ~RawClient() { ::close(fd_); }

    int connectError() const { return connectError_; }

    void write(const Bytes& bytes) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE; a short or failed send fails the test, and the ASSERT returns only from this
        // function.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // Waits until the server's end has taken every byte written: the kernel
    // holds none of them unacknowledged, so they wait there unread.
    bool waitTaken() {
        // About kTimeoutMs checks, one millisecond apart; false if bytes stay unacknowledged for
        // that long.
        for (int waited = 0; waited < kTimeoutMs; ++waited) {
            int unacknowledged = 0;
            // SIOCOUTQ reports the bytes still in this socket's send queue, which on Linux are the
            // ones the peer has not yet acknowledged.
            if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0) {
                return false;
            }
            if (unacknowledged == 0) {
                return true;
            }
            ::usleep(1000);
        }
        return false;
    }

    // Reads exactly n bytes; fewer when the stream ends or nothing comes in time.
    Bytes read(size_t n) {
        Bytes bytes;
        while (bytes.size() < n) {
            uint8_t chunk[4096];
            const size_t wanted = std::min(sizeof chunk, n - bytes.size());
            // A poll timeout becomes -1 and an orderly end gives 0, so both stop the loop and
            // return whatever came so far.
            const ssize_t got = waitReadable() ? ::recv(fd_, chunk, wanted, 0) : -1;
            if (got <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }

    // True when the server closed the stream in order (not reset) and nothing is left.
    bool endsCleanly() {
        uint8_t byte;
        // recv returns 0 only for an orderly close with nothing left; a reset gives -1 and a
        // pending byte gives 1, and both count as false.
        return waitReadable() && ::recv(fd_, &byte, 1, 0) == 0;
    }

private:
    bool waitReadable() {
        pollfd watched{fd_, POLLIN, 0};
        return ::poll(&watched, 1, kTimeoutMs) == 1;
    }

    int fd_;
    int connectError_;
};

// A device login PDU, unframed; the first test expects it to parse with identity dev and
// keep-alive 960.
const Bytes kDeviceLogin{0x81, 0x00, 0x11, 0x07, 0x02, 0x02, 0x00, 0x01, 0x03, 'd', 'e', 'v',
                         0x02, 0x02, 0xFF, 0xFF, 0x03, 0x02, 0x03, 0xC0};

// Every call with the same reference yields the same bytes, and that is what lets the server match
// a copy against bytes it accepted before.
Bytes dataAckFrame(uint32_t reference) {
    return frame(dataPdu(encode(Message(ids::StatusMsg).setReference(reference)), true));
}

class FleetServerTest : public testing::Test {
protected:
    bool waitForPdus(size_t n) {
        // Pumps until at least n PDUs are recorded, valid or not; false after kTimeoutMs.
        return server.waitFor([&] { return server.received().size() >= n; }, kTimeoutMs);
    }

    // Default options: the login is answered with an empty identity and 3600 seconds, and every
    // acknowledged unit is acknowledged at once.
    FleetServer server;
};

TEST_F(FleetServerTest, AnswersTheLoginAndRecordsItByteForByte) {
    RawClient device(server.port());
    device.write(frame(kDeviceLogin));
    ASSERT_TRUE(waitForPdus(1));

    EXPECT_TRUE(server.connected());
    EXPECT_EQ(server.connections(), 1u);
    const ReceivedPdu& login = server.received()[0];
    EXPECT_EQ(login.connection, 1u);
    EXPECT_EQ(login.raw, kDeviceLogin);
    ASSERT_TRUE(login.pdu);
    EXPECT_EQ(login.pdu->login.identity, "dev");
    EXPECT_EQ(login.pdu->login.keepAliveSeconds, 960);
    // The framed answer built from the default options, written while the login was pumped above.
    EXPECT_EQ(device.read(19), frame(loginPdu("", 3600)));
}

// A plain TEST rather than the fixture, because the options must be set before the server is
// built.
TEST(FleetServerOptions, ConfigureTheLoginAnswer) {
    FleetServerOptions options;
    options.loginIdentity = "srv";
    options.keepAliveSeconds = std::nullopt;
    FleetServer server(options);
    RawClient device(server.port());
    device.write(frame(kDeviceLogin));
    ASSERT_TRUE(server.waitFor([&] { return server.count(PduType::Login) == 1; }, kTimeoutMs));
    // The answer reflects both options: identity srv and no keep-alive option.
    EXPECT_EQ(device.read(18), frame(loginPdu("srv", std::nullopt)));

    server.setAnswerLogin(false);
    device.write(frame(kDeviceLogin));
    ASSERT_TRUE(server.waitFor([&] { return server.count(PduType::Login) == 2; }, kTimeoutMs));
    server.sendKeepAlive();
    // Had a second login answer been queued, it would sit ahead of the keep-alive and these three
    // bytes would not match.
    EXPECT_EQ(device.read(3), frame(keepAlivePdu())); // no second login answer came first
}

TEST_F(FleetServerTest, AcknowledgesEachAcknowledgedDataUnitAndDecodesIt) {
    RawClient device(server.port());
    device.write(dataAckFrame(1));
    device.write(frame(dataPdu(encode(Message(ids::CyclicUpdateMsg)), false)));
    device.write(dataAckFrame(2));
    ASSERT_TRUE(waitForPdus(3));

    // Two identical three-byte frames, one for each acknowledged unit; the plain data unit gets
    // none.
    EXPECT_EQ(device.read(6), (Bytes{0x00, 0x01, 0x04, 0x00, 0x01, 0x04}));
    EXPECT_EQ(server.acknowledgementsOwed(), 0u);
    EXPECT_EQ(server.count(PduType::DataAck), 2u);
    EXPECT_EQ(server.count(PduType::Data), 1u);
    ASSERT_EQ(server.messages(ids::StatusMsg).size(), 2u);
    // messages(id) keeps arrival order, so the second StatusMsg is the one with reference 2.
    EXPECT_EQ(server.messages(ids::StatusMsg)[1].reference(), 2u);
    // messages() includes unacknowledged data units, so the CyclicUpdateMsg sits between the two
    // StatusMsgs.
    EXPECT_EQ(server.messages()[1].id(), ids::CyclicUpdateMsg);
}

// The last 32 references tell a repeat, on any connection; a unit beyond them
// whose bytes came before is a copy taken as new, and so is every 0 after
// the first, which empties the history.
TEST_F(FleetServerTest, TellsRepeatsByItsHistoryAndCountsCopiesTakenAsNew) {
    {
        // The inner block closes this first device before the second connects, because the server
        // serves one device at a time.
        RawClient device(server.port());
        for (uint32_t reference : {5u, 6u, 5u}) {
            device.write(dataAckFrame(reference));
        }
        ASSERT_TRUE(waitForPdus(3));
    }
    // The second device is accepted only once the server has seen the first one close.
    ASSERT_TRUE(server.waitFor([&] { return !server.connected(); }, kTimeoutMs));
    RawClient device(server.port());
    device.write(dataAckFrame(6));
    // References 100 to 130, 31 of them: after them, 6 is still among the last 32 accepted and 5
    // is not.
    for (uint32_t reference = 100; reference < 100 + FleetServer::referenceHistory - 1; ++reference) {
        device.write(dataAckFrame(reference));
    }
    device.write(dataAckFrame(6));
    device.write(dataAckFrame(5));
    // The first 0 is new and empties the history; the second 0 is then not held, but its bytes
    // match the first, so it counts as a copy taken as new.
    device.write(dataAckFrame(0));
    device.write(dataAckFrame(0));
    // 3 on the first connection, then 6, the 31 fresh ones and the final 4: 39 in all.
    ASSERT_TRUE(waitForPdus(3 + 1 + 31 + 4));
    EXPECT_EQ(server.repeatsRecognised(), 3u) << "5 at once, 6 on the next connection, and 6 with 31 between";
    EXPECT_EQ(server.copiesTakenAsNew(), 2u) << "5 with 32 between, and the second 0";
}

TEST_F(FleetServerTest, HeldAcknowledgementsGoOutInUnitsOfAtMost255) {
    // Holds acknowledgements back so they pile up as owed.
    server.setAutoAcknowledge(false);
    RawClient device(server.port());
    Bytes burst;
    for (uint32_t reference = 1; reference <= 300; ++reference) {
        const Bytes unit = dataAckFrame(reference);
        burst.insert(burst.end(), unit.begin(), unit.end());
    }
    // All 300 frames go in one write, so the server may read many at once and has to cut them
    // apart.
    device.write(burst);
    ASSERT_TRUE(waitForPdus(300));
    EXPECT_EQ(server.acknowledgementsOwed(), 300u);

    // Acknowledges only the oldest unit, as a single count-1 frame, the same three bytes
    // auto-acknowledge sends.
    server.acknowledge(1);
    EXPECT_EQ(server.acknowledgementsOwed(), 299u);
    EXPECT_EQ(device.read(3), (Bytes{0x00, 0x01, 0x04}));
    server.acknowledgeOwed();
    EXPECT_EQ(server.acknowledgementsOwed(), 0u);
    // The remaining 299 go out as two frames, 255 and then 44, since one acknowledgement carries
    // at most 255.
    EXPECT_EQ(device.read(16), (Bytes{0x00, 0x06, 0x84, 0x00, 0x03, 0x06, 0x01, 0xFF, //
                                      0x00, 0x06, 0x84, 0x00, 0x03, 0x06, 0x01, 0x2C}));
    // With nothing owed this sends nothing, which the single three-byte read below confirms.
    server.acknowledge(5); // nothing is owed any more
    device.write(dataAckFrame(301));
    ASSERT_TRUE(waitForPdus(301));
    // Asks for 5 while only 1 is owed, so only that one is acknowledged.
    server.acknowledge(5);
    EXPECT_EQ(server.acknowledgementsOwed(), 0u);
    EXPECT_EQ(device.read(3), (Bytes{0x00, 0x01, 0x04})) << "only the one owed";
}

TEST_F(FleetServerTest, LaggingByOneAcknowledgesEachUnitOnlyOnceTheNextArrives) {
    server.setAutoAcknowledge(false);
    server.setAcknowledgeOnNext(true);
    RawClient device(server.port());
    device.write(dataAckFrame(1));
    ASSERT_TRUE(waitForPdus(1));
    // Nothing is sent yet: the first unit waits for the next one to arrive.
    EXPECT_EQ(server.acknowledgementsOwed(), 1u);
    device.write(frame(dataPdu(encode(Message(ids::CyclicUpdateMsg)), false)));
    device.write(dataAckFrame(2));
    ASSERT_TRUE(waitForPdus(3));
    EXPECT_EQ(device.read(3), (Bytes{0x00, 0x01, 0x04})) << "the first, when the second came";
    // The second unit is now the one owed, waiting for a third.
    EXPECT_EQ(server.acknowledgementsOwed(), 1u);
}

TEST_F(FleetServerTest, SendsEveryKindOfUnit) {
    RawClient device(server.port());
    // Waits for the accept, because send throws std::logic_error when there is no connection.
    ASSERT_TRUE(server.waitFor([&] { return server.connected(); }, kTimeoutMs));
    const Message reset = Message(ids::ResetMsg).setReference(9).set(1, Node::boolean(false));

    server.send(reset, true);
    server.send(reset, false);
    server.sendPayload({0x14, 0x23}, false);
    server.sendAck(3);
    server.sendKeepAlive();
    server.sendRaw({0x00, 0x01});

    // The six units arrive in call order, each send framed, with sendRaw's two bytes last and no
    // frame added.
    EXPECT_EQ(device.read(38), (Bytes{0x00, 0x08, 0x03, 0x14, 0x1B, 0x00, 0xC2, 0x09, 0x01, 0xC0, //
                                      0x00, 0x08, 0x02, 0x14, 0x1B, 0x00, 0xC2, 0x09, 0x01, 0xC0, //
                                      0x00, 0x03, 0x02, 0x14, 0x23,                               //
                                      0x00, 0x06, 0x84, 0x00, 0x03, 0x06, 0x01, 0x03,             //
                                      0x00, 0x01, 0x05,                                           //
                                      0x00, 0x01}));
}

// Three of the four PDUs are malformed, each in a different way, and none of them closes the link.
TEST_F(FleetServerTest, RecordsMalformedUnitsAndKeepsTheLink) {
    RawClient device(server.port());
    device.write({0x00, 0x00});                                // empty PDU
    device.write(frame({0x84, 0x00, 0x02, 0x06, 0x01, 0x03})); // options field too short
    device.write(frame({0x03, 0x14, 0x03, 0x01, 0x45}));       // text past the payload
    device.write(frame(keepAlivePdu()));
    ASSERT_TRUE(waitForPdus(4));

    const std::vector<ReceivedPdu>& received = server.received();
    // An unparseable PDU keeps its raw bytes but gets no Pdu, and error says why.
    EXPECT_FALSE(received[0].pdu);
    EXPECT_EQ(received[0].error, "invalid PDU");
    EXPECT_EQ(received[1].error, "pdu has invalid options field");
    ASSERT_TRUE(received[2].pdu);
    // Here the PDU parses but its payload does not, so pdu is set, message is not, and error holds
    // the payload's failure.
    EXPECT_FALSE(received[2].message);
    EXPECT_EQ(received[2].error, "idx is out of range");
    EXPECT_EQ(received[3].pdu->type, PduType::KeepAlive);
    EXPECT_TRUE(server.connected());
    // describe puts the connection number first in brackets and adds the error in parentheses.
    EXPECT_EQ(describe(received[1]), "[1] invalid PDU (pdu has invalid options field)");
    EXPECT_EQ(describe(received[2]), "[1] data-ack undecodable payload (idx is out of range)");
}

TEST_F(FleetServerTest, DropsTheLinkInOrderEvenWithInputUnread) {
    RawClient device(server.port());
    ASSERT_TRUE(server.waitFor([&] { return server.connected(); }, kTimeoutMs));
    device.write(frame(keepAlivePdu()));
    // Makes sure the keep-alive has reached the server's socket before the drop, so the drop
    // happens with input still unread.
    ASSERT_TRUE(device.waitTaken()); // the keep-alive waits in the server's socket unread

    server.dropConnection();
    EXPECT_FALSE(server.connected());
    // Closing a TCP socket with unread input normally sends a reset, so an orderly end here shows
    // the server read its input before closing.
    EXPECT_TRUE(device.endsCleanly());
    EXPECT_EQ(server.count(PduType::KeepAlive), 1u); // read while draining
    // After the drop there is no connection, so sending throws.
    EXPECT_THROW(server.sendKeepAlive(), std::logic_error);
}

TEST_F(FleetServerTest, DropsMidFrame) {
    RawClient device(server.port());
    ASSERT_TRUE(server.waitFor([&] { return server.connected(); }, kTimeoutMs));

    // Half of the 8-byte frame is 4 bytes; read(8) stops short when the stream ends.
    server.dropMidFrame(dataPdu({0x14, 0x06, 0x00, 0xC2, 0x01}, true)); // a frame of 8 bytes
    EXPECT_EQ(device.read(8), (Bytes{0x00, 0x06, 0x03, 0x14}));
    EXPECT_TRUE(device.endsCleanly());
    EXPECT_FALSE(server.connected());
}

TEST_F(FleetServerTest, RefusesConnectionsUntilToldOtherwise) {
    server.refuseConnections(true);
    // The temporary client connects and is closed again within this one statement.
    EXPECT_EQ(RawClient(server.port()).connectError(), ECONNREFUSED);

    server.refuseConnections(false);
    RawClient device(server.port());
    EXPECT_EQ(device.connectError(), 0);
    // Listening again on the same port lets the next connect succeed and be accepted on a pump.
    EXPECT_TRUE(server.waitFor([&] { return server.connected(); }, kTimeoutMs));
}

TEST_F(FleetServerTest, KnowsWhetherTheCurrentDeviceHasLoggedIn) {
    RawClient device(server.port());
    ASSERT_TRUE(server.waitFor([&] { return server.connections() == 1; }, kTimeoutMs));
    // Accepted, but not logged in yet.
    EXPECT_FALSE(server.loginReceived());
    device.write(frame(kDeviceLogin));
    ASSERT_TRUE(waitForPdus(1));
    EXPECT_TRUE(server.loginReceived());
    server.dropConnection();
    // The flag belongs to the current connection and goes away with it.
    EXPECT_FALSE(server.loginReceived());
}

TEST_F(FleetServerTest, ServesDevicesOneAfterAnother) {
    auto first = std::make_unique<RawClient>(server.port());
    first->write(frame(kDeviceLogin));
    ASSERT_TRUE(waitForPdus(1));

    RawClient second(server.port());
    second.write(frame(kDeviceLogin));
    // The predicate is never true, so this only pumps for 100 ms; the kernel has already completed
    // the second connect in the listen backlog, but the server does not accept it while the first
    // is connected.
    server.waitFor([] { return false; }, 100);
    EXPECT_EQ(server.connections(), 1u); // the second waits while the first is served

    // Destroying the first client closes its socket; the server then accepts the second and
    // handles the login already waiting in its socket.
    first.reset();
    ASSERT_TRUE(waitForPdus(2));
    EXPECT_EQ(server.connections(), 2u);
    EXPECT_EQ(server.received()[1].connection, 2u);
    EXPECT_EQ(second.read(19), frame(loginPdu("", 3600)));
}

TEST_F(FleetServerTest, LogsWhatPassesInBothDirections) {
    std::vector<std::string> lines;
    FleetServerOptions options;
    options.log = [&](const std::string& line) { lines.push_back(line); };
    FleetServer logged(options);
    RawClient device(logged.port());
    device.write(dataAckFrame(4));
    ASSERT_TRUE(logged.waitFor([&] { return logged.received().size() == 1; }, kTimeoutMs));

    // The connection, the received unit with its decoded message, and the auto-acknowledgement, in
    // the order they happened.
    EXPECT_EQ(lines, (std::vector<std::string>{"[1] connected", "<- [1] data-ack StatusMsg ref=4 {}",
                                               "-> [1] ack 1"}));
}

} // namespace
} // namespace fleetsim
