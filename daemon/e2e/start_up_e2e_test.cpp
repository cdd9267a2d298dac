// The whole start-up of the real daemon, from the UI's handshake to the
// login, and how it falls back when a link below goes away.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

namespace daemon_e2e {
namespace {

using fleetsim::PduType;

const std::string deviceId = "QRV-7001";

fleetsim::Bytes loginPduFor(const std::string& identity)
{
    // The length counts every byte after the first three: six before the identity, the identity
    // itself and eight after it, so for "QRV-7001" it is 14 + 8 = 22, written high byte first.
    const uint16_t optionsLength = static_cast<uint16_t>(14 + identity.size());
    fleetsim::Bytes pdu{0x81, static_cast<uint8_t>(optionsLength >> 8), static_cast<uint8_t>(optionsLength),
                        0x07, 0x02, 0x02, 0x00, 0x01, static_cast<uint8_t>(identity.size())};
    pdu.insert(pdu.end(), identity.begin(), identity.end());
    for (uint8_t byte : {0x02, 0x02, 0xFF, 0xFF, 0x03, 0x02, 0x03, 0xC0})
        pdu.push_back(byte);
    return pdu;
}

class StartUpTest : public ::testing::Test {
protected:
    StartUpRig rig{daemon_harness::programUnderTest()};
};

TEST_F(StartUpTest, ClimbsFromTheUiHandshakeToTheLogin)
{
    rig.start(deviceId, {"--logfile", "a.log", "--logfile", "DEBUG=b.log", "--logudp", "127.0.0.1:3333",
                         "--loglevel", "INFO", "--logstderr", "WARN", "--syslog", "ERROR"});
    rig.connectUi();
    rig.setUpModem();

    rig.expectServerMessages(ids::ActivationRequestMsg, 1);
    ASSERT_EQ(1u, rig.server().count(PduType::Login));
    // Exactly one login unit exists, checked above, so this compares the daemon's raw login bytes
    // once against the expected layout for this device id.
    for (const fleetsim::ReceivedPdu& received : rig.server().received()) {
        if (received.pdu && received.pdu->type == PduType::Login) {
            EXPECT_EQ(loginPduFor(deviceId), received.raw);
        }
    }
    const fleetsim::Message request = rig.server().messages(ids::ActivationRequestMsg).front();
    EXPECT_FALSE(request.has(0)) << "sent without acknowledgement, so without a reference";
    EXPECT_EQ(deviceId, request.at(1).asString());
    EXPECT_EQ(SimCard().simId, request.at(2).asString());
    EXPECT_EQ("qrvd0.0018", request.at(3).asString());
    // The link is up and the activation asked for.
    EXPECT_EQ(true, rig.expectUiMessage(ui::connectionState).number("Connected", FieldType::Bool));
    EXPECT_EQ(2, rig.expectUiMessage(ui::activationState).number("State", FieldType::Uint32));

    rig.activate();
    // Only after activate() does the login come, so the decoded messages are exactly the request
    // and then the login, in that order.
    const std::vector<fleetsim::Message> messages = rig.server().messages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(ids::ActivationRequestMsg, messages[0].id());
    const fleetsim::Message& login = messages[1];
    EXPECT_EQ(ids::LoginMsg, login.id());
    EXPECT_FALSE(login.has(0));
    EXPECT_EQ(deviceId, login.at(1).asString());
    EXPECT_EQ(SimCard().simId, login.at(2).asString());
    EXPECT_EQ("qrvd0.0018", login.at(3).asString());
    // A login is an event with its update record: the time, the odometer and
    // the trip mode; nothing is known yet of fixes, docking or power.
    const fleetsim::Node& record = login.at(255);
    ASSERT_EQ(fleetsim::NodeKind::Struct, record.kind());
    EXPECT_EQ((std::vector<uint8_t>{1, 3, 4}), record.keys());
    // The record's time must lie within 60 s of the test's wall clock, which leaves room for a
    // slow start-up.
    EXPECT_NEAR(static_cast<double>(std::time(nullptr)), static_cast<double>(record.at(1).asUnixTime()), 60.0);
    EXPECT_EQ(0, record.at(3).asInteger());
    EXPECT_EQ(3, record.at(4).asInteger());
    EXPECT_EQ(0u, rig.server().count(PduType::DataAck)) << "neither message asks for acknowledgement";
    EXPECT_EQ(4, rig.expectUiMessage(ui::activationState).number("State", FieldType::Uint32));
    // Counted from the first message on, so a second round of the modem dialogue would show up
    // here.
    EXPECT_EQ(1u, countOf(rig.modemManager().received(), modem::setNotificationMask))
        << "the modem manager's dialogue ran once";
}

TEST_F(StartUpTest, AUiOfAnotherProtocolVersionIsDroppedUntilOneSpeaksTheRightOne)
{
    rig.start(deviceId);
    ASSERT_TRUE(rig.navigationUi().connect(stepTimeout));
    rig.expectUiMessage(ui::initFromDaemon);
    rig.sendToUi(uiAction(ui::initReply, 3).setStr("Version", "1.0.7"));
    // A UI whose reply names another version is refused by the daemon closing the link.
    ASSERT_TRUE(rig.navigationUi().waitFor([&] { return !rig.navigationUi().isConnected(); }, stepTimeout));
    for (const PeerMessage& message : rig.navigationUi().received())
        EXPECT_FALSE(hasId(message, ui::acknowledge)) << "refused by dropping the link, not by an answer";
    // The modem manager is still unlinked, so the modem dialogue did not begin for the refused UI.
    EXPECT_FALSE(rig.modemManager().isConnected());

    // A second UI with the default reply then takes the same daemon process through the whole
    // climb.
    rig.connectUi();
    rig.setUpModem();
    rig.activate();
}

TEST_F(StartUpTest, TheModemLosingItsDataConnectionClosesTheServerLinkUntilItIsBack)
{
    rig.start(deviceId);
    rig.startUp();
    ASSERT_EQ(true, rig.expectUiMessage(ui::connectionState).number("Connected", FieldType::Bool));
    // A status report with ppp 0 takes the data connection away; the same report with ppp 2 below
    // brings it back.
    rig.answerModemStatus(4, 0);

    EXPECT_EQ(false, rig.expectUiMessage(ui::connectionState).number("Connected", FieldType::Bool));
    rig.expectUiMessage(ui::activationState);
    rig.expectModemMessage(modem::requestModemStatus);
    // The server only sees the link as closed after the daemon acts on the report, so this waits
    // up to 20000 ms.
    ASSERT_TRUE(rig.server().waitFor([&] { return !rig.server().connected(); }, 20000));

    rig.answerModemStatus(4, 2);
    // Activated by now, the unit logs in again without asking.
    rig.expectServerMessages(ids::LoginMsg, 2);
    // There are two connections, one for each login.
    EXPECT_EQ(2u, rig.server().connections());
    // There is still a single activation request, because the unit is already activated.
    EXPECT_EQ(1u, rig.server().messages(ids::ActivationRequestMsg).size());
    EXPECT_EQ(true, rig.expectUiMessage(ui::connectionState).number("Connected", FieldType::Bool));
}

TEST_F(StartUpTest, NotActivatedTheUnitWaitsForThePowerWhateverBecomesOfTheLink)
{
    rig.start(deviceId);
    rig.connectUi();
    rig.setUpModem();
    rig.refuseActivation();
    // Messages from this index on are the ones sent after the refusal; only these are checked for
    // state changes.
    const size_t before = rig.navigationUi().received().size();

    // The link drops and comes back after the gateway's delay.
    rig.server().dropConnection();
    ASSERT_TRUE(rig.pumpUntil([&] {
        // While no second connection exists, each pump moves the daemon's clock past the longest
        // reconnect delay, so the reconnect fires without waiting on the wall clock.
        if (rig.server().connections() < 2)
            rig.daemon().advanceClock(longestReconnectDelayMs);
        return rig.server().count(PduType::Login) >= 2;
    }));
    // Logged in again: the pump shows that the UI hears of no change of state.
    rig.pumpAll(std::chrono::milliseconds(500));
    const std::vector<PeerMessage>& received = rig.navigationUi().received();
    // Both counts start at before, so the connection and activation states from the start-up do
    // not count.
    EXPECT_EQ(0u, countOf(received, ui::connectionState, before) + countOf(received, ui::activationState, before))
        << "the state stayed";
    EXPECT_EQ(1u, rig.server().messages(ids::ActivationRequestMsg).size()) << "no new request";

    // Only the power going from off to on asks again.
    rig.sendToUi(powerEvent(false));
    rig.sendToUi(powerEvent(true));
    rig.expectServerMessages(ids::ActivationRequestMsg, 2);
}

TEST_F(StartUpTest, ANewUiHearsOfTheLostLinkFirstAndTheDialogueStartsOver)
{
    rig.start(deviceId);
    rig.startUp();
    // The count of modem-manager links is taken now, so a later new link shows as a larger number.
    const int modemLinks = rig.modemManager().connections();
    rig.navigationUi().disconnect();

    ASSERT_TRUE(rig.server().waitFor([&] { return !rig.server().connected(); }, 20000))
        << "the fleet-server link closes with the UI";
    ASSERT_TRUE(rig.modemManager().waitFor([&] { return !rig.modemManager().isConnected(); }, stepTimeout))
        << "and so does the modem manager's";

    const size_t before = rig.navigationUi().received().size();
    rig.connectUi();
    // Only the first three messages after the new UI's handshake are compared; later ones may
    // vary.
    std::vector<int64_t> first = idsOf(rig.navigationUi().received(), before);
    ASSERT_GE(first.size(), 3u);
    first.resize(3);
    EXPECT_THAT(first, ::testing::ElementsAre(ui::connectionState, ui::activationState, ui::initFromDaemon));
    // The message at before is the connectionState, and it reports the lost link.
    EXPECT_EQ(false, rig.navigationUi().received()[before].number("Connected", FieldType::Bool));

    // Climbing again repeats the modem manager's dialogue from its start.
    rig.setUpModem();
    EXPECT_GT(rig.modemManager().connections(), modemLinks);
    // The login is the second one overall, made over the new links.
    rig.expectServerMessages(ids::LoginMsg, 2);
}

} // namespace
} // namespace daemon_e2e
