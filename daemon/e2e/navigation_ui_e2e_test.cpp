// The driver's side of the real daemon: the UI's actions and events, their
// acknowledgements, the events they cause and what reaches the fleet server.

#include "daemon/e2e/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using std::chrono::milliseconds;

const std::string deviceId = "QRV-7103";

// UI message ids beyond those of the start-up.
namespace uiid {
constexpr int8_t orderReceived = 4;
constexpr int8_t orderModified = 5;
constexpr int8_t orderDeleted = 6;
constexpr int8_t textMessageReceived = 8;
constexpr int8_t textMessageModified = 9;
constexpr int8_t textMessageDeleted = 10;
constexpr int8_t statusInfo = 11;
constexpr int8_t statusListUpdated = 12;
constexpr int8_t featuresInfo = 13;
constexpr int8_t keepAlive = 15;
constexpr int8_t logbookState = 16;
constexpr int8_t changeWorkingTimeState = 20;
constexpr int8_t requestConnectionState = 22;
constexpr int8_t requestStatusList = 24;
constexpr int8_t markReadOrder = 26;
constexpr int8_t acceptOrder = 27;
constexpr int8_t rejectOrder = 28;
constexpr int8_t startOrder = 30;
constexpr int8_t completeOrder = 33;
constexpr int8_t deleteOrder = 36;
constexpr int8_t markReadTextMessage = 37;
constexpr int8_t requestFeaturesInfo = 38;
constexpr int8_t deleteTextMessage = 39;
constexpr int8_t sendStatus = 40;
constexpr int8_t sendTextMessage = 41;
constexpr int8_t changeLogbookMode = 42;
constexpr int8_t workingTimeState = 44;
constexpr int8_t statusListInfo = 46;
constexpr int8_t setDriverId = 47;
constexpr int8_t gpsEvent = 51;
constexpr int8_t privacyState = 52;
constexpr int8_t setOdometer = 54;
constexpr int8_t dockingState = 55;
constexpr int8_t powerState = 57;
constexpr int8_t requestLogbookState = 59;
constexpr int8_t requestActivationState = 61;
} // namespace uiid

// Fleet-server message ids.
namespace server {
constexpr uint16_t order = 0x1403;
constexpr uint16_t orderWorkflow = 0x1407;
constexpr uint16_t serverTextMessage = 0x140A;
constexpr uint16_t textMessageWorkflow = 0x140E;
constexpr uint16_t textMessage = 0x140F;
constexpr uint16_t status = 0x1410;
constexpr uint16_t workingTime = 0x1411;
constexpr uint16_t driverId = 0x1412;
constexpr uint16_t odometerAdjusted = 0x1413;
constexpr uint16_t tripReport = 0x1415;
constexpr uint16_t activationRequest = 0x1416;
constexpr uint16_t activationResponse = 0x1417;
constexpr uint16_t statusConfiguration = 0x1419;
constexpr uint16_t configurationAck = 0x141A;
constexpr uint16_t uiConfiguration = 0x1421;
constexpr uint16_t tripReportConfiguration = 0x1427;
constexpr uint16_t powerReport = 0x142C;
constexpr uint16_t powerReportConfiguration = 0x1430;
} // namespace server

constexpr uint32_t done = 1;
constexpr uint32_t refused = 2;

// A valid fix in the UI's units (1/100000 degree, course in hundredths).
PeerMessage gpsFix(int32_t latitude, int32_t longitude, uint32_t time, uint16_t speed)
{
    return PeerMessage()
        .setInt8("MessageID", uiid::gpsEvent)
        .setBool("Val", true)
        .setInt32("Lat", latitude)
        .setInt32("Long", longitude)
        .setUint32("TS", time)
        .setUint16("Speed", speed)
        .setUint16("Course", 35999)
        .setUint8("Sat", 7)
        .setUint16("HDOP", 90);
}

class NavigationUiTest : public ::testing::Test {
protected:
    PeerMessage action(int8_t id)
    {
        return PeerMessage().setInt8("MessageID", id).setUint32("ActionId", ++lastActionId_);
    }

    PeerMessage orderAction(int8_t id, uint32_t orderId) { return action(id).setUint32("OrderId", orderId); }

    // Sends the action and returns the "Error" of its one acknowledgement;
    // the messages the UI received after that acknowledgement land in
    // `after`. A request for the connection state follows the action: its
    // event travels on the normal queue, behind every event of the action.
    // Unless earlierMayTrail, nothing else may come before the acknowledgement.
    uint32_t perform(const PeerMessage& message, std::vector<PeerMessage>* after = nullptr,
                     bool earlierMayTrail = false)
    {
        const size_t before = rig.navigationUi().received().size();
        rig.sendToUi(message);
        const PeerMessage barrier = action(uiid::requestConnectionState);
        rig.sendToUi(barrier);
        const auto acknowledges = [](const PeerMessage& sent) {
            const auto id = sent.number("ActionId", FieldType::Uint32);
            return [id](const PeerMessage& received) {
                return hasId(received, ui::acknowledge) && received.number("ActionId", FieldType::Uint32) == id;
            };
        };
        const auto isMyAcknowledge = acknowledges(message);
        const auto isBarrierAcknowledge = acknowledges(barrier);
        const std::vector<PeerMessage>& received = rig.navigationUi().received();
        size_t barrierEvent = received.size();
        const auto barrierPassed = [&] {
            bool acknowledged = false;
            barrierEvent = received.size();
            for (size_t i = before; i < received.size(); ++i) {
                acknowledged = acknowledged || isBarrierAcknowledge(received[i]);
                if (hasId(received[i], ui::connectionState))
                    barrierEvent = i;
            }
            return acknowledged && barrierEvent != received.size();
        };
        if (!rig.navigationUi().waitFor(barrierPassed, stepTimeout)) {
            ADD_FAILURE() << "the daemon did not answer " << message.toText();
            return 0;
        }
        int acknowledgements = 0;
        uint32_t error = 0;
        for (size_t i = before; i < received.size(); ++i) {
            if (isBarrierAcknowledge(received[i]) || i == barrierEvent)
                continue;
            if (isMyAcknowledge(received[i])) {
                ++acknowledgements;
                error = static_cast<uint32_t>(received[i].number("Error", FieldType::Uint32).value_or(0));
            } else if (acknowledgements == 0 && !earlierMayTrail) {
                ADD_FAILURE() << "before the acknowledgement: " << received[i].toText();
            } else if (after) {
                after->push_back(received[i]);
            }
        }
        EXPECT_EQ(1, acknowledgements) << message.toText();
        return error;
    }

    static std::vector<int64_t> idsOf(const std::vector<PeerMessage>& messages)
    {
        std::vector<int64_t> ids;
        for (const PeerMessage& message : messages)
            ids.push_back(message.number("MessageID", FieldType::Int8).value_or(-1));
        return ids;
    }

    void sendEvent(const PeerMessage& event) { rig.sendToUi(event); }

    // Up to the login, with the events of the start-up behind.
    void startActivated()
    {
        rig.start(deviceId);
        rig.startUp();
        sync();
    }

    // A barrier on the daemon's side: an answered request shows that every
    // message sent before it was handled.
    void sync() { EXPECT_EQ(done, perform(action(uiid::requestFeaturesInfo), nullptr, true)); }

    size_t serverCount(uint16_t id) { return rig.server().messages(id).size(); }

    // The server sends a message with acknowledgement and the next reference.
    void serverSends(fleetsim::Message message)
    {
        rig.server().send(message.setReference(++lastServerReference_), true);
    }

    StartUpRig rig{daemon_harness::programUnderTest()};

private:
    uint32_t lastActionId_ = 100;
    uint32_t lastServerReference_ = 1; // the rig's activation took 1
};

TEST_F(NavigationUiTest, ANotActivatedUnitRefusesWhatChangesDataAndAsksAgainOnPowerOn)
{
    rig.start(deviceId);
    rig.connectUi();
    rig.setUpModem();
    rig.expectServerMessages(server::activationRequest, 1);
    fleetsim::Message response(server::activationResponse);
    response.setReference(1).set(1, fleetsim::Node::boolean(false));
    rig.server().send(response, true);
    ASSERT_TRUE(rig.navigationUi().waitForMessage(
        [](const PeerMessage& message) {
            return hasId(message, ui::activationState) && message.number("State", FieldType::Uint32) == 3;
        },
        stepTimeout))
        << "the UI hears that the unit is not activated";

    const std::vector<PeerMessage> changes{
        action(uiid::sendTextMessage).setStr("Text", "Stau"),
        action(uiid::setDriverId).setUint32("DriverId", 42),
        action(uiid::setOdometer).setLong64("Val", 250000),
        action(uiid::changeLogbookMode).setUint32("NewMode", 2),
        action(uiid::changeWorkingTimeState).setUint32("Action", 2),
        orderAction(uiid::acceptOrder, 1),
    };
    for (const PeerMessage& change : changes) {
        std::vector<PeerMessage> after;
        EXPECT_EQ(refused, perform(change, &after)) << change.toText();
        EXPECT_TRUE(after.empty()) << change.toText();
    }
    std::vector<PeerMessage> after;
    EXPECT_EQ(done, perform(action(uiid::requestActivationState), &after));
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(3, after[0].number("State", FieldType::Uint32));

    // Only power going from off to on asks again; an unknown state does not.
    sendEvent(PeerMessage().setInt8("MessageID", uiid::powerState).setBool("On", true));
    sync();
    rig.pumpAll(milliseconds(300));
    EXPECT_EQ(1u, serverCount(server::activationRequest));
    sendEvent(PeerMessage().setInt8("MessageID", uiid::powerState).setBool("On", false));
    sendEvent(PeerMessage().setInt8("MessageID", uiid::powerState).setBool("On", true));
    rig.expectServerMessages(server::activationRequest, 2);
    EXPECT_EQ(2u, serverCount(server::activationRequest));
    // Nothing refused reached the server.
    EXPECT_EQ(0u, serverCount(server::textMessage) + serverCount(server::driverId) +
                      serverCount(server::odometerAdjusted) + serverCount(server::workingTime));
}

TEST_F(NavigationUiTest, ADriverTextTooLongForTheServerIsRefusedBeforeAnythingIsSent)
{
    startActivated();

    EXPECT_EQ(refused, perform(action(uiid::sendTextMessage).setStr("Text", std::string(0x4000, 'x'))));
    const std::string longest(0x3FFF, 'y');
    EXPECT_EQ(done, perform(action(uiid::sendTextMessage).setStr("Text", longest)));
    EXPECT_EQ(done, perform(action(uiid::sendTextMessage).setStr("Text", "Stau auf der A7")));

    const std::vector<fleetsim::Message> texts = rig.expectServerMessages(server::textMessage, 2);
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(longest, texts[0].at(1).asString());
    EXPECT_EQ("Stau auf der A7", texts[1].at(1).asString());
    for (const fleetsim::Message& text : texts) {
        EXPECT_TRUE(text.reference().has_value()) << "sent with acknowledgement";
        EXPECT_TRUE(text.has(255)) << "with its update record";
    }
    EXPECT_NE(texts[0].reference(), texts[1].reference());
}

TEST_F(NavigationUiTest, DriverChangesReportTheIdsBeforeAndAfterAndTheWorkingTimeState)
{
    startActivated();

    std::vector<PeerMessage> after;
    EXPECT_EQ(done, perform(action(uiid::setDriverId).setUint32("DriverId", 42), &after));
    EXPECT_EQ((std::vector<int64_t>{uiid::workingTimeState, uiid::privacyState}), idsOf(after));
    after.clear();
    EXPECT_EQ(done, perform(action(uiid::setDriverId).setUint32("DriverId", 42), &after));
    EXPECT_TRUE(after.empty()) << "the same driver again changes nothing";
    EXPECT_EQ(done, perform(action(uiid::setDriverId).setUint32("DriverId", 0)));

    const std::vector<fleetsim::Message> changes = rig.expectServerMessages(server::driverId, 2);
    ASSERT_EQ(2u, changes.size());
    EXPECT_TRUE(changes[0].at(1).isNull());
    EXPECT_EQ(42, changes[0].at(2).asInteger());
    EXPECT_EQ(42, changes[1].at(1).asInteger());
    EXPECT_TRUE(changes[1].at(2).isNull());
}

TEST_F(NavigationUiTest, TheOdometerIsCorrectedOnlyToAnotherKilometreAndOnlyWithinRange)
{
    startActivated();

    struct Case {
        int64_t metres;
        uint32_t error;
        bool reported;
    };
    const Case cases[] = {
        {123456, done, true},
        {123999, done, false}, // the same kilometre
        {std::numeric_limits<int64_t>::max() / 1000 + 1, refused, false}, // no millimetre value
        {std::numeric_limits<int64_t>::min() / 1000 - 1, refused, false},
        {-5000, done, true},
    };
    size_t reports = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.error, perform(action(uiid::setOdometer).setLong64("Val", c.metres))) << c.metres;
        if (c.reported)
            ++reports;
    }
    const std::vector<fleetsim::Message> adjusted = rig.expectServerMessages(server::odometerAdjusted, reports);
    ASSERT_EQ(2u, adjusted.size());
    EXPECT_EQ(0, adjusted[0].at(1).asInteger());
    EXPECT_EQ(123456, adjusted[0].at(2).asInteger());
    EXPECT_EQ(123456, adjusted[1].at(1).asInteger());
    EXPECT_EQ(-5000, adjusted[1].at(2).asInteger());

    std::vector<PeerMessage> after;
    EXPECT_EQ(done, perform(action(uiid::requestLogbookState), &after));
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(-5000, after[0].find("Logbook_COdo") ? after[0].find("Logbook_COdo")->number : 0);
}

TEST_F(NavigationUiTest, GpsFixesAreScaledToMicrodegreesAndOutOfRangeOnesAreDropped)
{
    startActivated();
    const auto fix = [](int32_t latitude, int32_t longitude) {
        return gpsFix(latitude, longitude, static_cast<uint32_t>(std::time(nullptr)), 0);
    };
    const auto positionOfNextEvent = [this](const std::string& text) {
        const size_t count = serverCount(server::textMessage) + 1;
        EXPECT_EQ(done, perform(action(uiid::sendTextMessage).setStr("Text", text)));
        const fleetsim::Message sent = rig.expectServerMessages(server::textMessage, count).back();
        return sent.at(255).at(2);
    };

    sendEvent(fix(5012345, -851234));
    const fleetsim::Node first = positionOfNextEvent("one");
    EXPECT_EQ(50123450, first.at(2).at(1).asInteger());
    // The signed coordinate travels as its 32-bit pattern.
    EXPECT_EQ(static_cast<uint32_t>(-8512340), static_cast<uint32_t>(first.at(2).at(2).asInteger()));
    EXPECT_EQ(359, first.at(4).asInteger()) << "hundredths of a degree truncated";

    // Ten times this latitude does not fit 32 bits: the fix is not taken.
    sendEvent(fix(214748365, 851234));
    const fleetsim::Node second = positionOfNextEvent("two");
    EXPECT_EQ(50123450, second.at(2).at(1).asInteger());
}

TEST_F(NavigationUiTest, OneOrderTravelsFromTheDriverBackToTheServer)
{
    startActivated();
    fleetsim::Message order(server::order);
    order.set(1, fleetsim::Node::integer(7001))
        .set(2, fleetsim::Node::string("A-7001"))
        .set(3, fleetsim::Node::integer(0))
        .set(4, fleetsim::Node::string("Paletten abholen"))
        .set(5, fleetsim::Node::integer(0))
        .set(7, fleetsim::Node::boolean(true));
    serverSends(order);
    rig.expectUiMessage(uiid::orderReceived);
    // The order's own workflow message: received.
    const size_t received = rig.expectServerMessages(server::orderWorkflow, 1).size();

    // Accepting before reading, starting an unknown order and deleting an
    // open one are refused without a trace.
    EXPECT_EQ(refused, perform(orderAction(uiid::acceptOrder, 7001)));
    EXPECT_EQ(refused, perform(orderAction(uiid::startOrder, 7002)));
    EXPECT_EQ(refused, perform(orderAction(uiid::deleteOrder, 7001)));

    struct Step {
        int8_t action;
        int64_t workflowState;
    };
    const Step steps[] = {
        {uiid::markReadOrder, 1},
        {uiid::acceptOrder, 2},
        {uiid::startOrder, 11},
        {uiid::completeOrder, 7},
    };
    for (const Step& step : steps) {
        std::vector<PeerMessage> after;
        EXPECT_EQ(done, perform(orderAction(step.action, 7001), &after)) << int(step.action);
        EXPECT_EQ(std::vector<int64_t>{uiid::orderModified}, idsOf(after)) << int(step.action);
    }
    EXPECT_EQ(refused, perform(orderAction(uiid::rejectOrder, 7001).setStr("Reason", std::string(0x4000, 'r'))));

    const std::vector<fleetsim::Message> workflow =
        rig.expectServerMessages(server::orderWorkflow, received + std::size(steps));
    ASSERT_EQ(received + std::size(steps), workflow.size());
    for (size_t i = 0; i < std::size(steps); ++i) {
        const fleetsim::Message& message = workflow[received + i];
        EXPECT_EQ(7001, message.at(2).asInteger());
        EXPECT_EQ(steps[i].workflowState, message.at(4).asInteger());
        EXPECT_TRUE(message.reference().has_value());
    }

    std::vector<PeerMessage> after;
    EXPECT_EQ(done, perform(orderAction(uiid::deleteOrder, 7001), &after));
    ASSERT_EQ(std::vector<int64_t>{uiid::orderDeleted}, idsOf(after));
    EXPECT_EQ(7001, after[0].number("OrderId", FieldType::Uint32));
    EXPECT_EQ(false, after[0].number("Remote", FieldType::Bool));
    rig.pumpAll(milliseconds(200));
    EXPECT_EQ(received + std::size(steps), serverCount(server::orderWorkflow)) << "a deletion stays on the device";
}

TEST_F(NavigationUiTest, WorkingTimeChangesWhenTheServerEnablesIt)
{
    startActivated();
    EXPECT_EQ(refused, perform(action(uiid::changeWorkingTimeState).setUint32("Action", 2)));

    fleetsim::Message configuration(server::uiConfiguration);
    configuration.set(255, fleetsim::Node::integer(9)).set(4, fleetsim::Node::boolean(true));
    serverSends(configuration);
    ASSERT_TRUE(rig.navigationUi().waitForMessage(
        [](const PeerMessage& message) {
            return hasId(message, uiid::featuresInfo) && message.number("WTR", FieldType::Bool) == 1;
        },
        stepTimeout))
        << "the UI hears of the new features";
    // and of the states that follow them, the logbook's last.
    ASSERT_TRUE(rig.navigationUi().waitForMessage(
        [](const PeerMessage& message) { return hasId(message, uiid::logbookState); }, stepTimeout));
    rig.pumpAll(milliseconds(300));

    struct Step {
        uint32_t action;
        int64_t before;
        int64_t after;
        int64_t shown; // "CurrentState" for the UI
    };
    const Step steps[] = {
        {2, 0, 1, 1},  // start work
        {8, 1, 2, 2},  // pause
        {16, 2, 1, 1}, // end the pause
        {16, 1, 0, 3}, // while working, 16 ends the work
    };
    for (const Step& step : steps) {
        std::vector<PeerMessage> after;
        EXPECT_EQ(done, perform(action(uiid::changeWorkingTimeState).setUint32("Action", step.action), &after));
        ASSERT_EQ((std::vector<int64_t>{uiid::workingTimeState, uiid::privacyState}), idsOf(after));
        EXPECT_EQ(step.shown, after[0].number("CurrentState", FieldType::Uint32));
    }
    EXPECT_EQ(refused, perform(action(uiid::changeWorkingTimeState).setUint32("Action", 4))) << "not working";

    const std::vector<fleetsim::Message> reports = rig.expectServerMessages(server::workingTime, std::size(steps));
    ASSERT_EQ(std::size(steps), reports.size());
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(steps[i].before, reports[i].at(1).asInteger());
        EXPECT_EQ(steps[i].after, reports[i].at(2).asInteger());
        EXPECT_FALSE(reports[i].has(3)) << "no driver";
    }
}

TEST_F(NavigationUiTest, PowerChangesFromTheUiReachTheServerAsPowerReports)
{
    startActivated();
    fleetsim::Message configuration(server::powerReportConfiguration);
    configuration.set(255, fleetsim::Node::integer(3)).set(1, fleetsim::Node::boolean(true));
    serverSends(configuration);
    rig.expectServerMessages(server::configurationAck, 1);

    const auto power = [](bool on) { return PeerMessage().setInt8("MessageID", uiid::powerState).setBool("On", on); };
    sendEvent(power(true));
    sendEvent(power(true)); // no change, no report
    sendEvent(power(false));
    const std::vector<fleetsim::Message> reports = rig.expectServerMessages(server::powerReport, 2);
    sync();
    rig.pumpAll(milliseconds(200));
    ASSERT_EQ(2u, serverCount(server::powerReport));
    EXPECT_TRUE(reports[0].at(1).asBool());
    EXPECT_FALSE(reports[0].has(2)) << "how long it was off is not known";
    EXPECT_FALSE(reports[1].at(1).asBool());
    EXPECT_LE(0, reports[1].at(2).asInteger());
    EXPECT_FALSE(reports[1].at(255).at(8).asBool()) << "the update record knows the power is off";
}

TEST_F(NavigationUiTest, ASecondInitReplyReplaysAndSetsTheKeepAliveAnew)
{
    startActivated();
    fleetsim::Message order(server::order);
    order.set(1, fleetsim::Node::integer(17))
        .set(2, fleetsim::Node::string("B-17"))
        .set(3, fleetsim::Node::integer(0))
        .set(4, fleetsim::Node::string("Leergut"))
        .set(5, fleetsim::Node::integer(0))
        .set(7, fleetsim::Node::boolean(false));
    serverSends(order);
    rig.expectUiMessage(uiid::orderReceived);
    EXPECT_TRUE(rig.navigationUi().received().end() ==
                std::find_if(rig.navigationUi().received().begin(), rig.navigationUi().received().end(),
                             [](const PeerMessage& message) { return hasId(message, uiid::keepAlive); }));

    std::vector<PeerMessage> after;
    EXPECT_EQ(done, perform(action(ui::initReply)
                                .setStr("Version", "1.0.8")
                                .setUint32("KAInterval", 1)
                                .setStr("JVVersion", "4.3")
                                .setStr("JVBuild", "1235")
                                .setStr("SNR", "SN-0815"),
                            &after));
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const PeerMessage& message) { return hasId(message, uiid::keepAlive); }),
                after.end());
    ASSERT_LE(3u, after.size());
    EXPECT_EQ((std::vector<int64_t>{ui::requestPowerState, ui::requestDockingState, uiid::orderReceived}),
              idsOf(std::vector<PeerMessage>(after.begin(), after.begin() + 3)))
        << "the unread order again";
    EXPECT_EQ(17, after[2].number("Order_Id", FieldType::Uint32));
    EXPECT_TRUE(rig.navigationUi().waitForMessage(
        [](const PeerMessage& message) { return hasId(message, uiid::keepAlive); }, stepTimeout));
    EXPECT_EQ(1u, rig.server().count(fleetsim::PduType::Login)) << "no state change";
}

TEST_F(NavigationUiTest, TheKeepAliveStopsWithTheUiAndWaitsForTheNextInitReply)
{
    startActivated();
    EXPECT_EQ(done, perform(action(ui::initReply).setStr("Version", "1.0.8").setUint32("KAInterval", 1)));
    const auto isKeepAlive = [](const PeerMessage& message) { return hasId(message, uiid::keepAlive); };
    ASSERT_TRUE(rig.navigationUi().waitForMessage(isKeepAlive, stepTimeout));

    rig.navigationUi().disconnect();
    rig.pumpAll(milliseconds(1500));
    const size_t before = rig.navigationUi().received().size();
    // The new link's handshake answers with no keep-alive interval.
    rig.connectUi();
    rig.pumpAll(milliseconds(2500));
    const std::vector<PeerMessage>& received = rig.navigationUi().received();
    EXPECT_EQ(received.end(), std::find_if(received.begin() + before, received.end(), isKeepAlive));
}

TEST_F(NavigationUiTest, AServerTextIsReadOnceAndDeletedOnlyAfterReading)
{
    startActivated();
    fleetsim::Message text(server::serverTextMessage);
    text.set(1, fleetsim::Node::integer(31)).set(2, fleetsim::Node::string("Bitte melden"));
    serverSends(text);
    rig.expectUiMessage(uiid::textMessageReceived);
    const auto onText = [this](int8_t id, uint32_t msgId) { return action(id).setUint32("MsgId", msgId); };

    EXPECT_EQ(refused, perform(onText(uiid::deleteTextMessage, 31))) << "not read yet";
    EXPECT_EQ(refused, perform(onText(uiid::markReadTextMessage, 32))) << "no such text";
    std::vector<PeerMessage> after;
    EXPECT_EQ(done, perform(onText(uiid::markReadTextMessage, 31), &after));
    ASSERT_EQ(std::vector<int64_t>{uiid::textMessageModified}, idsOf(after));
    EXPECT_EQ(true, after[0].number("Msg_Read", FieldType::Bool));
    EXPECT_EQ(false, after[0].number("Remote", FieldType::Bool));
    EXPECT_EQ(refused, perform(onText(uiid::markReadTextMessage, 31))) << "read already";
    after.clear();
    EXPECT_EQ(done, perform(onText(uiid::deleteTextMessage, 31), &after));
    ASSERT_EQ(std::vector<int64_t>{uiid::textMessageDeleted}, idsOf(after));
    EXPECT_EQ(31, after[0].number("MsgId", FieldType::Uint32));

    // Received, then read; a deletion stays on the device.
    const std::vector<fleetsim::Message> workflow = rig.expectServerMessages(server::textMessageWorkflow, 2);
    sync();
    rig.pumpAll(milliseconds(200));
    ASSERT_EQ(2u, serverCount(server::textMessageWorkflow));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(31, workflow[i].at(1).asInteger());
        EXPECT_EQ(static_cast<int64_t>(i), workflow[i].at(2).asInteger());
    }
}

TEST_F(NavigationUiTest, StatusListsAreListedInIdOrderAndOnlyTheirStatusesSent)
{
    startActivated();
    fleetsim::Node statuses = fleetsim::Node::list();
    for (const auto& [id, text] : std::vector<std::pair<int64_t, std::string>>{{9, "Pause"}, {4, "Beladen"}}) {
        fleetsim::Node status = fleetsim::Node::structure();
        status.set(1, fleetsim::Node::integer(id)).set(2, fleetsim::Node::string(text));
        statuses.append(status);
    }
    fleetsim::Message configuration(server::statusConfiguration);
    configuration.set(255, fleetsim::Node::integer(5)).set(1, statuses);
    serverSends(configuration);
    rig.expectUiMessage(uiid::statusListUpdated);

    std::vector<PeerMessage> answer;
    EXPECT_EQ(done, perform(action(uiid::requestStatusList).setUint32("Type", 3), &answer));
    ASSERT_EQ(3u, answer.size());
    EXPECT_EQ((std::vector<int64_t>{uiid::statusListInfo, uiid::statusInfo, uiid::statusInfo}), idsOf(answer));
    EXPECT_EQ(2, answer[0].number("Count", FieldType::Uint32));
    EXPECT_EQ(3, answer[0].number("Type", FieldType::Uint32));
    EXPECT_EQ(4, answer[1].number("Status_Id", FieldType::Uint32));
    EXPECT_EQ(9, answer[2].number("Status_Id", FieldType::Uint32));
    EXPECT_EQ(3, answer[2].number("Status_Type", FieldType::Uint32));

    EXPECT_EQ(refused, perform(action(uiid::sendStatus).setUint32("StatusId", 5).setStr("Text", "")));
    EXPECT_EQ(done, perform(action(uiid::sendStatus).setUint32("StatusId", 9).setStr("Text", "")));
    EXPECT_EQ(done, perform(action(uiid::sendStatus).setUint32("StatusId", 4).setStr("Text", "Rampe 3")));
    const std::vector<fleetsim::Message> sent = rig.expectServerMessages(server::status, 2);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(9, sent[0].at(1).asInteger());
    EXPECT_FALSE(sent[0].has(2)) << "an empty text is left out";
    EXPECT_EQ(4, sent[1].at(1).asInteger());
    EXPECT_EQ("Rampe 3", sent[1].at(2).asString());
}

TEST_F(NavigationUiTest, ATripDrivenOnUiFixesIsReportedWhenTheDriverChangesTheLogbookMode)
{
    startActivated();
    fleetsim::Message features(server::uiConfiguration);
    features.set(255, fleetsim::Node::integer(1)).set(2, fleetsim::Node::boolean(true));
    serverSends(features);
    rig.expectUiMessage(uiid::logbookState);
    fleetsim::Message trips(server::tripReportConfiguration);
    trips.set(255, fleetsim::Node::integer(2))
        .set(1, fleetsim::Node::boolean(true))
        .set(2, fleetsim::Node::integer(0))
        .set(3, fleetsim::Node::integer(0));
    serverSends(trips);
    rig.expectServerMessages(server::configurationAck, 2);

    sendEvent(PeerMessage().setInt8("MessageID", uiid::powerState).setBool("On", true));
    sendEvent(PeerMessage().setInt8("MessageID", uiid::dockingState).setBool("Docked", true));
    sync();
    rig.daemon().advanceClock(11000); // the docking state settles
    sync();
    // Sixteen fixes a second apart at speed 50, heading north 0.001 degree a
    // second: the vehicle drives off.
    const uint32_t start = static_cast<uint32_t>(std::time(nullptr));
    int32_t latitude = 5300000;
    for (uint32_t second = 0; second < 16; ++second, latitude += 100)
        sendEvent(gpsFix(latitude, 1000000, start + second, 50));
    sync();

    EXPECT_EQ(done, perform(action(uiid::changeLogbookMode).setUint32("NewMode", 2)));
    const std::vector<fleetsim::Message> reports = rig.expectServerMessages(server::tripReport, 1);
    ASSERT_EQ(1u, reports.size());
    const fleetsim::Message& report = reports[0];
    EXPECT_EQ(3, report.at(3).asInteger()) << "finished under the mode it was driven in";
    EXPECT_EQ(50, report.at(5).asInteger());
    EXPECT_EQ(int64_t{latitude - 100} * 10, report.at(2).at(1).at(1).asInteger()) << "the last fix, in microdegrees";
    EXPECT_EQ(10000000, report.at(2).at(1).at(2).asInteger());
}

} // namespace
} // namespace daemon_e2e
