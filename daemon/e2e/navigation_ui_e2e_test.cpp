// The driver's side of the real daemon: the UI's actions and events, their
// acknowledgements, the events they cause and what reaches the fleet server.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using std::chrono::milliseconds;

const std::string deviceId = "QRV-7103";


class NavigationUiTest : public ::testing::Test {
protected:
    PeerMessage action(int8_t id) { return uiAction(id, ++lastActionId_); }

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
        const PeerMessage barrier = action(ui::requestConnectionState);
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
    void sync() { EXPECT_EQ(actionDone, perform(action(ui::requestFeaturesInfo), nullptr, true)); }

    size_t serverCount(uint16_t id) { return rig.server().messages(id).size(); }

    // Powered and docked for good, then sixteen fixes a second apart at speed
    // 50, heading north 0.001 degree a second: the vehicle drives off. The
    // docking state settles by a timer, and a timer fires only in a pass that
    // waited in vain. With the server's link up the daemon is asked until it
    // reports the vehicle docked, so that every fix counts towards the trip;
    // without it the UI waits for the trip's own event, which comes once the
    // timer has fired, whether before the fixes were handled or after. The
    // latitude of the last fix.
    int32_t driveOff(bool serverLinkUp = true)
    {
        sendEvent(powerEvent(true));
        sendEvent(dockingEvent(true));
        sync();
        const size_t before = rig.navigationUi().received().size();
        rig.daemon().advanceClock(11000); // the docking state settles
        if (serverLinkUp)
            rig.awaitDocked();
        const uint32_t start = rig.daemon().wallClockSeconds();
        int32_t latitude = 5300000;
        for (uint32_t second = 0; second < 16; ++second, latitude += 100)
            sendEvent(gpsFix(latitude, 1000000, start + second, 50, 35999));
        sync();
        if (!serverLinkUp) {
            EXPECT_TRUE(rig.navigationUi().waitFor([&] { return tripUnderWaySince(before); }, stepTimeout))
                << "no trip under way";
        }
        return latitude - 100;
    }

    // The UI received, from the index given on, a logbook state with a trip
    // under way.
    bool tripUnderWaySince(size_t index)
    {
        const std::vector<PeerMessage>& received = rig.navigationUi().received();
        for (size_t i = index; i < received.size(); ++i)
            if (hasId(received[i], ui::logbookState) && received[i].number("Logbook_Valid", FieldType::Bool) == 1)
                return true;
        return false;
    }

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
    rig.refuseActivation();

    const std::vector<PeerMessage> changes{
        action(ui::sendTextMessage).setStr("Text", "Stau"),
        action(ui::setDriverId).setUint32("DriverId", 42),
        action(ui::setOdometer).setLong64("Val", 250000),
        action(ui::changeLogbookMode).setUint32("NewMode", 2),
        action(ui::changeWorkingTimeState).setUint32("Action", 2),
        orderAction(ui::acceptOrder, 1),
    };
    for (const PeerMessage& change : changes) {
        std::vector<PeerMessage> after;
        EXPECT_EQ(actionRefused, perform(change, &after)) << change.toText();
        EXPECT_TRUE(after.empty()) << change.toText();
    }
    std::vector<PeerMessage> after;
    EXPECT_EQ(actionDone, perform(action(ui::requestActivationState), &after));
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(3, after[0].number("State", FieldType::Uint32));

    // Only power going from off to on asks again; an unknown state does not.
    sendEvent(powerEvent(true));
    sync();
    // Handled (sync): the pump shows that no request follows on the server's link.
    rig.pumpAll(milliseconds(300));
    EXPECT_EQ(1u, serverCount(ids::ActivationRequestMsg));
    sendEvent(powerEvent(false));
    sendEvent(powerEvent(true));
    rig.expectServerMessages(ids::ActivationRequestMsg, 2);
    EXPECT_EQ(2u, serverCount(ids::ActivationRequestMsg));
    // Nothing refused reached the server.
    EXPECT_EQ(0u, serverCount(ids::DVTextMessageMsg) + serverCount(ids::DriverIdMsg) +
                      serverCount(ids::OdometerAdjustedMsg) + serverCount(ids::WorkingTimeMsg));
}

TEST_F(NavigationUiTest, ADriverTextTooLongForTheServerIsRefusedBeforeAnythingIsSent)
{
    startActivated();

    EXPECT_EQ(actionRefused, perform(action(ui::sendTextMessage).setStr("Text", std::string(0x4000, 'x'))));
    const std::string longest(0x3FFF, 'y');
    EXPECT_EQ(actionDone, perform(action(ui::sendTextMessage).setStr("Text", longest)));
    EXPECT_EQ(actionDone, perform(action(ui::sendTextMessage).setStr("Text", "Stau auf der A7")));

    const std::vector<fleetsim::Message> texts = rig.expectServerMessages(ids::DVTextMessageMsg, 2);
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(longest, texts[0].at(1).asString());
    EXPECT_EQ("Stau auf der A7", texts[1].at(1).asString());
    for (const fleetsim::Message& text : texts) {
        EXPECT_TRUE(text.reference().has_value()) << "sent with acknowledgement";
        EXPECT_TRUE(text.has(255)) << "with its update record";
    }
    EXPECT_NE(texts[0].reference(), texts[1].reference());
}

TEST_F(NavigationUiTest, WhatFindsTheSendQueueFullIsRefusedAndWhatWasAcceptedArrives)
{
    startActivated();
    const std::vector<PeerMessage>& received = rig.navigationUi().received();
    const size_t states = countOf(received, ui::connectionState);
    rig.server().refuseConnections(true);
    rig.server().dropConnection();
    ASSERT_TRUE(rig.pumpUntil([&] { return countOf(received, ui::connectionState) > states; }));

    // More texts than the send queue holds while the link stays down.
    constexpr uint32_t texts = 530;
    constexpr uint32_t firstActionId = 5000;
    const size_t before = received.size();
    for (uint32_t i = 1; i <= texts; ++i) {
        rig.sendToUi(uiAction(ui::sendTextMessage, firstActionId + i).setStr("Text", "offline " + std::to_string(i)));
        // Waiting for the acknowledgements on the way keeps both sides'
        // buffers small: each text is saved before it is acknowledged.
        if (i % 16 == 0) {
            ASSERT_TRUE(rig.pumpUntil([&] { return countOf(received, ui::acknowledge, before) >= i; }));
        }
    }
    ASSERT_TRUE(rig.pumpUntil([&] { return countOf(received, ui::acknowledge, before) >= texts; }));
    std::vector<std::string> accepted;
    size_t refusals = 0;
    for (const PeerMessage& acknowledgement : messagesOf({received.begin() + before, received.end()}, ui::acknowledge)) {
        const auto number = acknowledgement.number("ActionId", FieldType::Uint32).value_or(0) - firstActionId;
        if (acknowledgement.number("Error", FieldType::Uint32) == actionDone) {
            EXPECT_EQ(0u, refusals) << "the queue stays full while the link is down: " << number;
            accepted.push_back("offline " + std::to_string(number));
        } else {
            EXPECT_EQ(actionRefused, acknowledgement.number("Error", FieldType::Uint32));
            ++refusals;
        }
    }
    EXPECT_GT(refusals, 0u);
    EXPECT_LE(accepted.size(), 512u);
    // Other deliveries are refused too; what sends nothing is still done:
    // the driver id it holds (none) and an odometer within its kilometre.
    EXPECT_EQ(actionRefused, perform(action(ui::setDriverId).setUint32("DriverId", 42)));
    EXPECT_EQ(actionRefused, perform(action(ui::setOdometer).setLong64("Val", 250000)));
    EXPECT_EQ(actionDone, perform(action(ui::setDriverId).setUint32("DriverId", 0)));
    EXPECT_EQ(actionDone, perform(action(ui::setOdometer).setLong64("Val", 999)));
    EXPECT_EQ(actionDone, perform(action(ui::requestFeaturesInfo)));

    // Back online: exactly the accepted texts arrive, in order.
    const size_t textsBefore = serverCount(ids::DVTextMessageMsg);
    const uint32_t connections = rig.server().connections();
    rig.server().refuseConnections(false);
    ASSERT_TRUE(rig.pumpUntil([&] {
        if (rig.server().connections() == connections)
            rig.daemon().advanceClock(longestReconnectDelayMs);
        return serverCount(ids::DVTextMessageMsg) >= textsBefore + accepted.size();
    }));
    // Every accepted text is there: the pump shows that nothing follows them.
    rig.pumpAll(milliseconds(200));
    std::vector<std::string> arrived;
    const std::vector<fleetsim::Message> all = rig.server().messages(ids::DVTextMessageMsg);
    for (size_t i = textsBefore; i < all.size(); ++i)
        arrived.push_back(all[i].at(1).asString());
    EXPECT_EQ(accepted, arrived);
    EXPECT_EQ(actionDone, perform(action(ui::sendTextMessage).setStr("Text", "online again")));
}

TEST_F(NavigationUiTest, TheEndOfNavigationStopsTheEtaWhateverItsDestinationHolds)
{
    startActivated();
    fleetsim::Message eta(ids::ETAReportCfgMsg);
    eta.set(255, fleetsim::Node::integer(4)).set(1, fleetsim::Node::boolean(true));
    serverSends(eta);
    fleetsim::Node destination = fleetsim::Node::structure();
    fleetsim::Node position = fleetsim::Node::structure();
    position.set(1, fleetsim::Node::integer(48123450)).set(2, fleetsim::Node::integer(11123450));
    destination.set(1, position).set(2, fleetsim::Node::string("Depot"));
    fleetsim::Message order = serverOrder(7301, true);
    order.set(6, destination);
    serverSends(order);
    rig.expectUiMessage(ui::orderReceived);
    for (int8_t step : {ui::markReadOrder, ui::acceptOrder, ui::startOrder})
        ASSERT_EQ(actionDone, perform(orderAction(step, 7301)));

    // In the UI's 1/100000 degree; ten times 214748365 does not fit 32 bits.
    const auto navigation = [](uint32_t type, int32_t latitude) {
        return PeerMessage()
            .setInt8("MessageID", ui::navigationState)
            .setUint32("NavType", type)
            .setInt32("UDst_Lat", 0)
            .setInt32("UDst_Long", 0)
            .setInt32("RDst_Lat", latitude)
            .setInt32("RDst_Long", 1112345)
            .setUint32("ETA", 1700001000)
            .setLong64("Dist", 25000);
    };
    constexpr int32_t unrepresentable = 214748365;
    sendEvent(navigation(2, 4812345));
    const fleetsim::Message started = rig.expectServerMessages(ids::ETAReportMsg, 1).back();
    EXPECT_EQ(0, started.at(1).asInteger());
    EXPECT_EQ(7301, started.at(2).asInteger());
    // A navigation towards a destination that cannot be held is dropped...
    sendEvent(navigation(2, unrepresentable));
    sync();
    // Handled (sync): the pump shows that no report follows.
    rig.pumpAll(milliseconds(200));
    EXPECT_EQ(1u, serverCount(ids::ETAReportMsg));
    // ...while its end needs none.
    sendEvent(navigation(1, unrepresentable));
    const fleetsim::Message stopped = rig.expectServerMessages(ids::ETAReportMsg, 2).back();
    EXPECT_EQ(1, stopped.at(1).asInteger());
    EXPECT_EQ(7301, stopped.at(2).asInteger());
}

TEST_F(NavigationUiTest, DriverChangesReportTheIdsBeforeAndAfterAndTheWorkingTimeState)
{
    startActivated();

    std::vector<PeerMessage> after;
    EXPECT_EQ(actionDone, perform(action(ui::setDriverId).setUint32("DriverId", 42), &after));
    EXPECT_EQ((std::vector<int64_t>{ui::workingTimeState, ui::privacyState}), idsOf(after));
    after.clear();
    EXPECT_EQ(actionDone, perform(action(ui::setDriverId).setUint32("DriverId", 42), &after));
    EXPECT_TRUE(after.empty()) << "the same driver again changes nothing";
    EXPECT_EQ(actionDone, perform(action(ui::setDriverId).setUint32("DriverId", 0)));

    const std::vector<fleetsim::Message> changes = rig.expectServerMessages(ids::DriverIdMsg, 2);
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
        {123456, actionDone, true},
        {123999, actionDone, false}, // the same kilometre
        {std::numeric_limits<int64_t>::max() / 1000 + 1, actionRefused, false}, // no millimetre value
        {std::numeric_limits<int64_t>::min() / 1000 - 1, actionRefused, false},
        {-5000, actionDone, true},
    };
    size_t reports = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.error, perform(action(ui::setOdometer).setLong64("Val", c.metres))) << c.metres;
        if (c.reported)
            ++reports;
    }
    const std::vector<fleetsim::Message> adjusted = rig.expectServerMessages(ids::OdometerAdjustedMsg, reports);
    ASSERT_EQ(2u, adjusted.size());
    EXPECT_EQ(0, adjusted[0].at(1).asInteger());
    EXPECT_EQ(123456, adjusted[0].at(2).asInteger());
    EXPECT_EQ(123456, adjusted[1].at(1).asInteger());
    EXPECT_EQ(-5000, adjusted[1].at(2).asInteger());

    std::vector<PeerMessage> after;
    EXPECT_EQ(actionDone, perform(action(ui::requestLogbookState), &after));
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(-5000, after[0].find("Logbook_COdo") ? after[0].find("Logbook_COdo")->number : 0);
}

TEST_F(NavigationUiTest, GpsFixesAreScaledToMicrodegreesAndOutOfRangeOnesAreDropped)
{
    startActivated();
    const auto fix = [this](int32_t latitude, int32_t longitude) {
        return gpsFix(latitude, longitude, rig.daemon().wallClockSeconds(), 0, 35999);
    };
    const auto positionOfNextEvent = [this](const std::string& text) {
        const size_t count = serverCount(ids::DVTextMessageMsg) + 1;
        EXPECT_EQ(actionDone, perform(action(ui::sendTextMessage).setStr("Text", text)));
        const fleetsim::Message sent = rig.expectServerMessages(ids::DVTextMessageMsg, count).back();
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
    serverSends(serverOrder(7001, true));
    rig.expectUiMessage(ui::orderReceived);
    // The order's own workflow message: received.
    const size_t received = rig.expectServerMessages(ids::OrderWorkflowMsg, 1).size();

    // Accepting before reading, starting an unknown order and deleting an
    // open one are refused without a trace.
    EXPECT_EQ(actionRefused, perform(orderAction(ui::acceptOrder, 7001)));
    EXPECT_EQ(actionRefused, perform(orderAction(ui::startOrder, 7002)));
    EXPECT_EQ(actionRefused, perform(orderAction(ui::deleteOrder, 7001)));

    struct Step {
        int8_t action;
        int64_t workflowState;
    };
    const Step steps[] = {
        {ui::markReadOrder, 1},
        {ui::acceptOrder, 2},
        {ui::startOrder, 11},
        {ui::completeOrder, 7},
    };
    for (const Step& step : steps) {
        std::vector<PeerMessage> after;
        EXPECT_EQ(actionDone, perform(orderAction(step.action, 7001), &after)) << int(step.action);
        EXPECT_EQ(std::vector<int64_t>{ui::orderModified}, idsOf(after)) << int(step.action);
    }
    EXPECT_EQ(actionRefused, perform(orderAction(ui::rejectOrder, 7001).setStr("Reason", std::string(0x4000, 'r'))));

    const std::vector<fleetsim::Message> workflow =
        rig.expectServerMessages(ids::OrderWorkflowMsg, received + std::size(steps));
    ASSERT_EQ(received + std::size(steps), workflow.size());
    for (size_t i = 0; i < std::size(steps); ++i) {
        const fleetsim::Message& message = workflow[received + i];
        EXPECT_EQ(7001, message.at(2).asInteger());
        EXPECT_EQ(steps[i].workflowState, message.at(4).asInteger());
        EXPECT_TRUE(message.reference().has_value());
    }

    std::vector<PeerMessage> after;
    EXPECT_EQ(actionDone, perform(orderAction(ui::deleteOrder, 7001), &after));
    ASSERT_EQ(std::vector<int64_t>{ui::orderDeleted}, idsOf(after));
    EXPECT_EQ(7001, after[0].number("OrderId", FieldType::Uint32));
    EXPECT_EQ(false, after[0].number("Remote", FieldType::Bool));
    // Answered: the pump shows that no report of the deletion follows.
    rig.pumpAll(milliseconds(200));
    EXPECT_EQ(received + std::size(steps), serverCount(ids::OrderWorkflowMsg)) << "a deletion stays on the device";
}

TEST_F(NavigationUiTest, WorkingTimeChangesWhenTheServerEnablesIt)
{
    startActivated();
    EXPECT_EQ(actionRefused, perform(action(ui::changeWorkingTimeState).setUint32("Action", 2)));

    fleetsim::Message configuration(ids::UICfgMsg);
    configuration.set(255, fleetsim::Node::integer(9)).set(4, fleetsim::Node::boolean(true));
    serverSends(configuration);
    ASSERT_TRUE(rig.navigationUi().waitForMessage(
        [](const PeerMessage& message) {
            return hasId(message, ui::featuresInfo) && message.number("WTR", FieldType::Bool) == 1;
        },
        stepTimeout))
        << "the UI hears of the new features";
    // and of the states that follow them, the logbook's last.
    ASSERT_TRUE(rig.navigationUi().waitForMessage(
        [](const PeerMessage& message) { return hasId(message, ui::logbookState); }, stepTimeout));
    sync(); // nothing of the change is still on its way to the UI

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
        EXPECT_EQ(actionDone, perform(action(ui::changeWorkingTimeState).setUint32("Action", step.action), &after));
        ASSERT_EQ((std::vector<int64_t>{ui::workingTimeState, ui::privacyState}), idsOf(after));
        EXPECT_EQ(step.shown, after[0].number("CurrentState", FieldType::Uint32));
    }
    EXPECT_EQ(actionRefused, perform(action(ui::changeWorkingTimeState).setUint32("Action", 4))) << "not working";

    const std::vector<fleetsim::Message> reports = rig.expectServerMessages(ids::WorkingTimeMsg, std::size(steps));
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
    serverSends(powerReportConfiguration(3));
    rig.expectServerMessages(ids::ConfigurationAckMsg, 1);

    sendEvent(powerEvent(true));
    sendEvent(powerEvent(true)); // no change, no report
    sendEvent(powerEvent(false));
    const std::vector<fleetsim::Message> reports = rig.expectServerMessages(ids::PowerReportMsg, 2);
    sync();
    // Handled (sync): the pump shows that no third report follows.
    rig.pumpAll(milliseconds(200));
    ASSERT_EQ(2u, serverCount(ids::PowerReportMsg));
    EXPECT_TRUE(reports[0].at(1).asBool());
    EXPECT_FALSE(reports[0].has(2)) << "how long it was off is not known";
    EXPECT_FALSE(reports[1].at(1).asBool());
    EXPECT_LE(0, reports[1].at(2).asInteger());
    EXPECT_FALSE(reports[1].at(255).at(8).asBool()) << "the update record knows the power is off";
}

TEST_F(NavigationUiTest, ASecondInitReplyReplaysAndSetsTheKeepAliveAnew)
{
    startActivated();
    serverSends(serverOrder(17, false));
    rig.expectUiMessage(ui::orderReceived);
    EXPECT_TRUE(rig.navigationUi().received().end() ==
                std::find_if(rig.navigationUi().received().begin(), rig.navigationUi().received().end(),
                             [](const PeerMessage& message) { return hasId(message, ui::keepAlive); }));

    std::vector<PeerMessage> after;
    EXPECT_EQ(actionDone, perform(action(ui::initReply)
                                .setStr("Version", "1.0.8")
                                .setUint32("KAInterval", 1)
                                .setStr("JVVersion", "4.3")
                                .setStr("JVBuild", "1235")
                                .setStr("SNR", "SN-0815"),
                            &after));
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const PeerMessage& message) { return hasId(message, ui::keepAlive); }),
                after.end());
    ASSERT_LE(3u, after.size());
    EXPECT_EQ((std::vector<int64_t>{ui::requestPowerState, ui::requestDockingState, ui::orderReceived}),
              idsOf(std::vector<PeerMessage>(after.begin(), after.begin() + 3)))
        << "the unread order again";
    EXPECT_EQ(17, after[2].number("Order_Id", FieldType::Uint32));
    EXPECT_TRUE(rig.navigationUi().waitForMessage(
        [](const PeerMessage& message) { return hasId(message, ui::keepAlive); }, stepTimeout));
    EXPECT_EQ(1u, rig.server().count(fleetsim::PduType::Login)) << "no state change";
}

TEST_F(NavigationUiTest, TheKeepAliveStopsWithTheUiAndWaitsForTheNextInitReply)
{
    startActivated();
    EXPECT_EQ(actionDone, perform(action(ui::initReply).setStr("Version", "1.0.8").setUint32("KAInterval", 1)));
    const auto isKeepAlive = [](const PeerMessage& message) { return hasId(message, ui::keepAlive); };
    ASSERT_TRUE(rig.navigationUi().waitForMessage(isKeepAlive, stepTimeout));

    rig.navigationUi().disconnect();
    const size_t before = rig.navigationUi().received().size();
    // The new link's handshake answers with no keep-alive interval.
    rig.connectUi();
    // Linked again: over more than two of the old intervals the pump shows
    // that no keep-alive comes.
    rig.pumpAll(milliseconds(2500));
    const std::vector<PeerMessage>& received = rig.navigationUi().received();
    EXPECT_EQ(received.end(), std::find_if(received.begin() + before, received.end(), isKeepAlive));
}

TEST_F(NavigationUiTest, AServerTextIsReadOnceAndDeletedOnlyAfterReading)
{
    startActivated();
    serverSends(serverText(31, "Bitte melden"));
    rig.expectUiMessage(ui::textMessageReceived);
    const auto onText = [this](int8_t id, uint32_t msgId) { return action(id).setUint32("MsgId", msgId); };

    EXPECT_EQ(actionRefused, perform(onText(ui::deleteTextMessage, 31))) << "not read yet";
    EXPECT_EQ(actionRefused, perform(onText(ui::markReadTextMessage, 32))) << "no such text";
    std::vector<PeerMessage> after;
    EXPECT_EQ(actionDone, perform(onText(ui::markReadTextMessage, 31), &after));
    ASSERT_EQ(std::vector<int64_t>{ui::textMessageModified}, idsOf(after));
    EXPECT_EQ(true, after[0].number("Msg_Read", FieldType::Bool));
    EXPECT_EQ(false, after[0].number("Remote", FieldType::Bool));
    EXPECT_EQ(actionRefused, perform(onText(ui::markReadTextMessage, 31))) << "read already";
    after.clear();
    EXPECT_EQ(actionDone, perform(onText(ui::deleteTextMessage, 31), &after));
    ASSERT_EQ(std::vector<int64_t>{ui::textMessageDeleted}, idsOf(after));
    EXPECT_EQ(31, after[0].number("MsgId", FieldType::Uint32));

    // Received, then read; a deletion stays on the device.
    const std::vector<fleetsim::Message> workflow = rig.expectServerMessages(ids::TextMessageWorkflowMsg, 2);
    sync();
    // Handled (sync): the pump shows that no report of the deletion follows.
    rig.pumpAll(milliseconds(200));
    ASSERT_EQ(2u, serverCount(ids::TextMessageWorkflowMsg));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(31, workflow[i].at(1).asInteger());
        EXPECT_EQ(static_cast<int64_t>(i), workflow[i].at(2).asInteger());
    }
}

TEST_F(NavigationUiTest, StatusListsAreListedInIdOrderAndOnlyTheirStatusesSent)
{
    startActivated();
    fleetsim::Message configuration(ids::StatusCfgMsg);
    configuration.set(255, fleetsim::Node::integer(5))
        .set(1, fleetsim::Node::list().append(statusEntry(9, "Pause")).append(statusEntry(4, "Beladen")));
    serverSends(configuration);
    rig.expectUiMessage(ui::statusListUpdated);

    std::vector<PeerMessage> answer;
    EXPECT_EQ(actionDone, perform(action(ui::requestStatusList).setUint32("Type", 3), &answer));
    ASSERT_EQ(3u, answer.size());
    EXPECT_EQ((std::vector<int64_t>{ui::statusListInfo, ui::statusInfo, ui::statusInfo}), idsOf(answer));
    EXPECT_EQ(2, answer[0].number("Count", FieldType::Uint32));
    EXPECT_EQ(3, answer[0].number("Type", FieldType::Uint32));
    EXPECT_EQ(4, answer[1].number("Status_Id", FieldType::Uint32));
    EXPECT_EQ(9, answer[2].number("Status_Id", FieldType::Uint32));
    EXPECT_EQ(3, answer[2].number("Status_Type", FieldType::Uint32));

    EXPECT_EQ(actionRefused, perform(action(ui::sendStatus).setUint32("StatusId", 5).setStr("Text", "")));
    EXPECT_EQ(actionDone, perform(action(ui::sendStatus).setUint32("StatusId", 9).setStr("Text", "")));
    EXPECT_EQ(actionDone, perform(action(ui::sendStatus).setUint32("StatusId", 4).setStr("Text", "Rampe 3")));
    const std::vector<fleetsim::Message> sent = rig.expectServerMessages(ids::StatusMsg, 2);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(9, sent[0].at(1).asInteger());
    EXPECT_FALSE(sent[0].has(2)) << "an empty text is left out";
    EXPECT_EQ(4, sent[1].at(1).asInteger());
    EXPECT_EQ("Rampe 3", sent[1].at(2).asString());
}

TEST_F(NavigationUiTest, ATripDrivenOnUiFixesIsReportedWhenTheDriverChangesTheLogbookMode)
{
    startActivated();
    fleetsim::Message features(ids::UICfgMsg);
    features.set(255, fleetsim::Node::integer(1)).set(2, fleetsim::Node::boolean(true));
    serverSends(features);
    rig.expectUiMessage(ui::logbookState);
    serverSends(tripReportConfiguration(2));
    rig.expectServerMessages(ids::ConfigurationAckMsg, 2);

    const int32_t latitude = driveOff();

    EXPECT_EQ(actionDone, perform(action(ui::changeLogbookMode).setUint32("NewMode", 2)));
    const std::vector<fleetsim::Message> reports = rig.expectServerMessages(ids::TripReportMsg, 1);
    ASSERT_EQ(1u, reports.size());
    const fleetsim::Message& report = reports[0];
    EXPECT_EQ(3, report.at(3).asInteger()) << "finished under the mode it was driven in";
    EXPECT_EQ(50, report.at(5).asInteger());
    EXPECT_EQ(int64_t{latitude} * 10, report.at(2).at(1).at(1).asInteger()) << "the last fix, in microdegrees";
    EXPECT_EQ(10000000, report.at(2).at(1).at(2).asInteger());
}

// An action that changes the trip mode while driving ends the trip: it is
// done only when the send queue has room for the trip report beside the
// action's own message. The queue holds all but one place fewer than the
// action makes; refused, it changes nothing, and the report comes once there
// is room.
struct TripEndingAction {
    const char* what;
    // The switches of the UI configuration it needs, by key.
    std::vector<uint8_t> features;
    int8_t id;
    const char* field;
    uint32_t value;
    // The messages it makes, the trip report included.
    uint32_t messages;
};

void PrintTo(const TripEndingAction& step, std::ostream* out)
{
    *out << step.what;
}

class TripEndingActionTest : public NavigationUiTest, public ::testing::WithParamInterface<TripEndingAction> {};

TEST_P(TripEndingActionTest, WithoutRoomForTheTripReportItIsRefusedAndTheReportComesLater)
{
    const TripEndingAction& step = GetParam();
    startActivated();
    fleetsim::Message features(ids::UICfgMsg);
    features.set(255, fleetsim::Node::integer(1));
    for (uint8_t key : step.features)
        features.set(key, fleetsim::Node::boolean(true));
    serverSends(features);
    serverSends(tripReportConfiguration(2));
    rig.expectServerMessages(ids::ConfigurationAckMsg, 2);
    ASSERT_EQ(ExitStatus::exited(0), rig.stop());

    const std::vector<fleetsim::Bytes> waiting = queuedDriverTexts(sendQueueLimit + 1 - step.messages, 10, "waiting");
    daemon_harness::writeFileBytes(rig.folder().messageQueue(), messageQueueFile(waiting));
    rig.start(deviceId);
    rig.connectUi();
    driveOff(false);
    // The trip's own events may come before the answer.
    EXPECT_EQ(actionRefused, perform(action(step.id).setUint32(step.field, step.value), nullptr, true))
        << "no room for the trip report";

    rig.setUpModem();
    ASSERT_TRUE(rig.pumpUntil([&] { return serverCount(ids::DVTextMessageMsg) >= waiting.size(); }));
    EXPECT_EQ(0u, serverCount(ids::TripReportMsg)) << "the trip goes on";
    // The link's events may come before the answer.
    EXPECT_EQ(actionDone, perform(action(step.id).setUint32(step.field, step.value), nullptr, true));
    EXPECT_FALSE(rig.expectServerMessages(ids::TripReportMsg, 1).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Actions, TripEndingActionTest,
    ::testing::Values(TripEndingAction{"logbook", {2}, ui::changeLogbookMode, "NewMode", 2, 1},
                      TripEndingAction{"working_time", {4, 5}, ui::changeWorkingTimeState, "Action", 2, 2}),
    [](const ::testing::TestParamInfo<TripEndingAction>& info) { return std::string(info.param.what); });

} // namespace
} // namespace daemon_e2e
