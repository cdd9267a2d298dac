// The modem manager's side of the real daemon: the readiness and data
// connection reports, the SIM binding that wipes the data of another card,
// the server list it holds and the reset of its data connection when the
// fleet server cannot be reached.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/polling.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>

namespace daemon_e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string deviceId = "QRV-7105";

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// A TCP socket on 127.0.0.1 bound to a port the kernel picked.
int boundSocket(uint16_t& port)
{
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socketFd < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("bind");
    port = ntohs(address.sin_port);
    return socketFd;
}

// A port nobody listens on: connects are refused at once.
uint16_t closedPort()
{
    uint16_t port = 0;
    ::close(boundSocket(port));
    return port;
}

// A port whose listener never accepts and whose queue is full, so that the
// kernel drops every further connect request until the connect times out.
class BlackHole {
public:
    BlackHole()
    {
        listener_ = boundSocket(port_);
        if (::listen(listener_, 0) != 0)
            fail("listen");
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            fail("connect");
    }
    ~BlackHole()
    {
        ::close(filler_);
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    uint16_t port_ = 0;
    int listener_ = -1;
    int filler_ = -1;
};

// The test program, and every daemon it starts, moves into a network of its
// own: only its loopback, and connect requests given up after one repeat
// (about three seconds) instead of the two minutes of the host.
void enterOwnNetwork()
{
    static bool entered = false;
    if (entered)
        return;
    if (::unshare(CLONE_NEWNET) != 0)
        fail("unshare");
    const int control = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(control, SIOCGIFFLAGS, &loopback) != 0)
        fail("SIOCGIFFLAGS");
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    if (::ioctl(control, SIOCSIFFLAGS, &loopback) != 0)
        fail("SIOCSIFFLAGS");
    ::close(control);
    std::ofstream("/proc/sys/net/ipv4/tcp_syn_retries") << "1\n";
    entered = true;
}

class ModemManagerTest : public ::testing::Test {
protected:
    // The dialogue from the notification mask up to the data connection,
    // with the server list given.
    void answerDialogue(const std::string& serverList)
    {
        rig->openModemDialogue();
        rig->answerParameter("SIMid", SimCard().simId);
        answerFromLup(serverList);
    }

    void answerFromLup(const std::string& serverList)
    {
        rig->answerParameter("LUP", SimCard().lup);
        rig->finishModemSetUp(serverList);
    }

    // Pumps the peers, moving the daemon's clock on so that each retry of
    // the fleet-server link is due at once, until done holds.
    bool retryingUntil(const std::function<bool()>& done, milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            rig->daemon().advanceClock(longestReconnectDelayMs);
            rig->pumpAll(milliseconds(60));
        }
        return true;
    }

    std::unique_ptr<StartUpRig> rig;
};

TEST_F(ModemManagerTest, AnotherLupWipesTheDataAndTheRestartedDaemonBindsTheNewCard)
{
    rig = std::make_unique<StartUpRig>(daemon_harness::programUnderTest());
    rig->start(deviceId);
    rig->startUp();
    rig->daemon().advanceClock(saveDelayMs); // the activation's save
    ASSERT_TRUE(daemon_harness::waitUntil([&] { return rig->folder().databaseBytes().has_value(); }, stepTimeout));

    // The same card comes back with another "LUP".
    SimCard moved;
    moved.lup = "26202";
    rig->modemManager().disconnect();
    rig->openModemDialogue();
    rig->answerParameter("SIMid", moved.simId);
    rig->answerParameter("LUP", moved.lup);
    ASSERT_TRUE(daemon_harness::waitUntil(
        [&] { return !rig->folder().databaseBytes() && !rig->folder().messageQueueBytes(); }, stepTimeout));

    // Restarted in the same process with empty data: it serves a new UI and
    // asks to be activated again, now for the new card.
    ASSERT_TRUE(rig->navigationUi().waitFor([&] { return !rig->navigationUi().isConnected(); }, stepTimeout));
    rig->connectUi();
    rig->setUpModem(moved);
    rig->activate();
    ASSERT_EQ(2u, rig->server().messages(ids::ActivationRequestMsg).size());
    rig->daemon().advanceClock(saveDelayMs);
    ASSERT_TRUE(daemon_harness::waitUntil([&] { return rig->folder().databaseBytes().has_value(); }, stepTimeout));
    ASSERT_EQ(daemon_harness::ExitStatus::exited(0), rig->stop());

    // The data now belong to the new card: kept, so no new activation.
    const size_t logins = rig->server().messages(ids::LoginMsg).size();
    rig->start(deviceId);
    rig->connectUi();
    rig->setUpModem(moved);
    rig->expectServerMessages(ids::LoginMsg, logins + 1);
    EXPECT_EQ(2u, rig->server().messages(ids::ActivationRequestMsg).size());
    EXPECT_TRUE(rig->daemon().waitForExit(milliseconds(0)) == std::nullopt);
}

TEST_F(ModemManagerTest, ALupTextCountsByItsLeadingDigitsHeldToThirtyTwoBits)
{
    struct Case {
        const char* bound; // as the first start with empty data reads it
        const char* later; // a later start that must find its data kept
    };
    for (const Case& c : {Case{"26201 (home)", "26201"}, Case{"99999999999", "2147483647"}}) {
        SCOPED_TRACE(c.bound);
        rig.reset(); // one work folder at a time: each names the library's runtime folder
        rig = std::make_unique<StartUpRig>(daemon_harness::programUnderTest());
        SimCard card;
        card.lup = c.bound;
        rig->start(deviceId);
        rig->startUp(card);
        ASSERT_EQ(daemon_harness::ExitStatus::exited(0), rig->stop());

        card.lup = c.later;
        rig->start(deviceId);
        rig->connectUi();
        rig->setUpModem(card);
        rig->expectServerMessages(ids::LoginMsg, 2);
        EXPECT_EQ(1u, rig->server().messages(ids::ActivationRequestMsg).size()) << "the data were wiped";
    }
}

TEST_F(ModemManagerTest, TheServerListIsTrimmedEntryByEntryAndWalkedPastWhatDoesNotAnswer)
{
    rig = std::make_unique<StartUpRig>(daemon_harness::programUnderTest());
    rig->start(deviceId);
    rig->connectUi();
    rig->openModemDialogue();
    rig->answerParameter("SIMid", SimCard().simId);
    rig->answerParameter("LUP", SimCard().lup);

    // An empty list is no answer: the daemon still waits for one.
    rig->expectModemMessage(modem::requestParameter);
    rig->sendToModem(parameterReport("QRV0", ""));
    rig->sendToModem(parameterReport("QRV0", "nonsense | 127.0.0.1:" + std::to_string(closedPort()) + "||\t" +
                                                 rig->serverAddress() + " "));
    const PeerMessage mode = rig->expectModemMessage(modem::setConnectionMode);
    EXPECT_EQ(26, mode.number("SeqNr", FieldType::Uint32));
    EXPECT_EQ(2, mode.number("Mode", FieldType::Uint32));

    // Acknowledgements of another command or with another result change
    // nothing; only the one of this command moves on.
    const size_t statusRequests = countOf(rig->modemManager().received(), modem::requestModemStatus);
    rig->sendToModem(modemAcknowledgement(25, 1));
    rig->sendToModem(modemAcknowledgement(26, 0));
    rig->pumpAll(milliseconds(300));
    EXPECT_EQ(statusRequests, countOf(rig->modemManager().received(), modem::requestModemStatus));
    rig->sendToModem(modemAcknowledgement(26, 1));
    rig->expectModemMessage(modem::requestModemStatus);
    rig->answerModemStatus(4, 2);

    // The refused entry is passed over after its retry delay.
    EXPECT_TRUE(
        retryingUntil([&] { return !rig->server().messages(ids::ActivationRequestMsg).empty(); }, stepTimeout));
    EXPECT_EQ(1u, rig->server().connections());
}

TEST_F(ModemManagerTest, AModemThatIsNotReadyStartsTheDialogueOverAndTheDataConnectionWaitsForIt)
{
    rig = std::make_unique<StartUpRig>(daemon_harness::programUnderTest());
    rig->start(deviceId);
    rig->startUp();
    ASSERT_EQ(true, rig->expectUiMessage(ui::connectionState).number("Connected", FieldType::Bool));

    rig->answerModemStatus(6, 2);
    EXPECT_EQ(false, rig->expectUiMessage(ui::connectionState).number("Connected", FieldType::Bool));
    rig->expectModemMessage(modem::setNotificationMask);
    rig->expectModemMessage(modem::requestModemStatus);
    ASSERT_TRUE(rig->server().waitFor([&] { return !rig->server().connected(); }, 20000));

    // Ready with the data connection up: the SIM is asked for first all the same.
    rig->answerModemStatus(4, 2);
    const PeerMessage request = rig->expectModemMessage(modem::requestParameter);
    EXPECT_EQ("SIMid", request.text("Param"));
    // Asked for the SIM: the pump shows that no link to the server is tried before.
    rig->pumpAll(milliseconds(200));
    EXPECT_EQ(1u, rig->server().connections());
    rig->sendToModem(parameterReport("SIMid", SimCard().simId));
    answerFromLup(rig->serverAddress());
    rig->expectServerMessages(ids::LoginMsg, 2);
}

TEST_F(ModemManagerTest, FiveConnectTimeoutsResetTheDataConnectionOncePerConnectCycle)
{
    enterOwnNetwork();
    rig = std::make_unique<StartUpRig>(daemon_harness::programUnderTest());
    BlackHole hole;
    rig->start(deviceId);
    rig->connectUi();
    answerDialogue("127.0.0.1:" + std::to_string(hole.port()));

    // A connect gives up after about three seconds: five take fifteen.
    const auto resets = [&] { return countOf(rig->modemManager().received(), modem::resetConnection); };
    const auto started = Clock::now();
    ASSERT_TRUE(retryingUntil([&] { return resets() == 1; }, milliseconds(60000)));
    EXPECT_GE(Clock::now() - started, milliseconds(14000)) << "asked for before the fifth time-out";
    const PeerMessage reset = rig->expectModemMessage(modem::resetConnection);
    EXPECT_EQ(0, reset.number("SeqNr", FieldType::Uint32));

    // A sixth time-out in the same cycle asks for nothing more.
    retryingUntil([] { return false; }, milliseconds(4500));
    EXPECT_EQ(1u, resets());

    // The data connection goes down and comes back: a new cycle counts anew.
    rig->answerModemStatus(4, 0);
    rig->expectModemMessage(modem::requestModemStatus);
    rig->answerModemStatus(4, 2);
    const auto restarted = Clock::now();
    ASSERT_TRUE(retryingUntil([&] { return resets() == 2; }, milliseconds(60000)));
    EXPECT_GE(Clock::now() - restarted, milliseconds(14000));
}

TEST_F(ModemManagerTest, ADrivenTripReachesTheServerAsTripReportAndTheUiAsLogbookStates)
{
    rig = std::make_unique<StartUpRig>(daemon_harness::programUnderTest());
    rig->start(deviceId);
    rig->startUp();
    // Trips of any length are reported, and power changes.
    rig->server().send(tripReportConfiguration(8), true);
    rig->server().send(powerReportConfiguration(9), true);
    rig->expectServerMessages(ids::ConfigurationAckMsg, 2);

    rig->sendToUi(powerEvent(true));
    rig->sendToUi(dockingEvent(true));
    // The acknowledgement of an action shows that the daemon has handled
    // everything the UI sent before it.
    const auto sync = [&] {
        const size_t acknowledged = countOf(rig->navigationUi().received(), ui::acknowledge);
        rig->sendToUi(uiAction(ui::requestLogbookState, 90));
        ASSERT_TRUE(rig->pumpUntil(
            [&] { return countOf(rig->navigationUi().received(), ui::acknowledge) > acknowledged; }));
    };
    sync();
    rig->daemon().advanceClock(dockingDelayMs);
    rig->awaitDocked();
    const size_t logbookEvents = countOf(rig->navigationUi().received(), ui::logbookState);
    const size_t privacyEvents = countOf(rig->navigationUi().received(), ui::privacyState);

    // One fix a second: sixteen driving north at about 17 m/s, then sixteen
    // standing where the last one stopped.
    const uint32_t firstTime = rig->daemon().wallClockSeconds() - 60;
    const auto fix = [&](int i, uint16_t speed, int32_t latitude) {
        return gpsFix(latitude, 1340000, firstTime + static_cast<uint32_t>(i), speed, 0);
    };
    const int32_t startLatitude = 5250000; // 1/100000 degree
    int i = 0;
    for (; i < 16; ++i)
        rig->sendToUi(fix(i, 60, startLatitude + 15 * i));
    for (int standing = 0; standing < 16; ++standing, ++i)
        rig->sendToUi(fix(i, 0, startLatitude + 15 * 15));
    sync();
    rig->daemon().advanceClock(600000); // the stop delay of a standing vehicle

    const fleetsim::Message trip = rig->expectServerMessages(ids::TripReportMsg, 1).front();
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3, 5, 6, 255}), trip.keys()) << "no earlier trip";
    EXPECT_EQ(startLatitude * 10 + 150 * 15, trip.at(1).at(1).at(1).asInteger()) << "starts where it moved";
    EXPECT_EQ(firstTime + 15, trip.at(1).at(2).asUnixTime());
    EXPECT_EQ(startLatitude * 10 + 150 * 15, trip.at(2).at(1).at(1).asInteger());
    EXPECT_LT(firstTime + 15, trip.at(2).at(2).asUnixTime());
    EXPECT_LE(trip.at(1).at(3).asInteger(), trip.at(2).at(3).asInteger());
    EXPECT_EQ(3, trip.at(3).asInteger());
    EXPECT_EQ(60, trip.at(5).asInteger());
    // Driving, stopping and done: each change shown on the privacy state and
    // the logbook, which also follows the odometer as it grows.
    const int64_t endOdometer = trip.at(2).at(3).asInteger();
    EXPECT_LT(0, endOdometer);
    const auto& navigationUi = rig->navigationUi();
    EXPECT_TRUE(
        rig->pumpUntil([&] { return countOf(navigationUi.received(), ui::privacyState) == privacyEvents + 3; }));
    const auto showsEndOdometer = [&](const PeerMessage& message) {
        const auto odometer = message.find("Logbook_COdo");
        return hasId(message, ui::logbookState) && odometer && odometer->number == endOdometer;
    };
    EXPECT_TRUE(rig->pumpUntil(
        [&] { return std::any_of(navigationUi.received().begin(), navigationUi.received().end(), showsEndOdometer); }));
    EXPECT_LT(logbookEvents + 3, countOf(navigationUi.received(), ui::logbookState));
    const std::vector<fleetsim::Message> powerReports = rig->server().messages(ids::PowerReportMsg);
    ASSERT_EQ(1u, powerReports.size());
    EXPECT_TRUE(powerReports[0].at(1).asBool());
}

} // namespace
} // namespace daemon_e2e
