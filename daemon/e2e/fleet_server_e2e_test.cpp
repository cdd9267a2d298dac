// What the real daemon does with the fleet server's messages: orders and text
// messages on their way to the driver, duplicates, payloads it cannot take in,
// the unit not activated, configuration, resets and the queue that outlives
// a stop.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using fleetsim::Node;

const std::string deviceId = "QRV-7104";

fleetsim::Message orderMessage(uint32_t reference, uint32_t orderId)
{
    return serverOrder(orderId, false).setReference(reference);
}

fleetsim::Message textMessage(uint32_t reference, uint32_t id, const std::string& text)
{
    return serverText(id, text).setReference(reference);
}

fleetsim::Message withId(uint16_t id, uint32_t reference)
{
    fleetsim::Message message(id);
    message.setReference(reference);
    return message;
}

// Wraps the message into macro messages, depth of them.
fleetsim::Message nestedInMacros(const fleetsim::Message& inner, int depth)
{
    fleetsim::Message message = inner;
    for (int level = 0; level < depth; ++level) {
        fleetsim::Message macro(ids::MacroMsg);
        macro.set(1, Node::list().append(Node::bytes(fleetsim::encode(message))));
        message = macro;
    }
    return message;
}

PeerMessage orderAction(int8_t id, uint32_t actionId, uint32_t orderId)
{
    return uiAction(id, actionId).setUint32("OrderId", orderId);
}

class FleetServerTest : public ::testing::Test {
protected:
    // Every message the UI received with the id, from the start.
    std::vector<PeerMessage> uiMessages(int8_t id) { return messagesOf(rig.navigationUi().received(), id); }

    // Waits until the UI has count messages with the id; the last of them.
    PeerMessage awaitUi(int8_t id, size_t count = 1)
    {
        if (!rig.pumpUntil([&] { return uiMessages(id).size() >= count; }))
            throw std::runtime_error("the UI received " + std::to_string(uiMessages(id).size()) +
                                     " messages " + std::to_string(id) + ", fewer than " + std::to_string(count));
        return uiMessages(id)[count - 1];
    }

    // The last server message of the id once there are count of them.
    fleetsim::Message awaitServer(uint16_t id, size_t count = 1)
    {
        return rig.expectServerMessages(id, count)[count - 1];
    }

    // The scenarios give the server's messages their references themselves,
    // all below 60000, repeats and resets of the history included: the rig's
    // echoes of settle keep above them.
    FleetServerTest() { rig.takeReferencesFrom(60001); }

    // Sends the message with acknowledgement and waits for the daemon's
    // acknowledgement: it has taken the message in.
    void sendAcknowledged(const fleetsim::Message& message)
    {
        const uint32_t acknowledged = rig.server().acknowledgedByDevice();
        rig.server().send(message, true);
        if (!rig.pumpUntil([&] { return rig.server().acknowledgedByDevice() > acknowledged; }))
            throw std::runtime_error("the daemon did not acknowledge " + std::to_string(message.id()));
    }

    void startActivated()
    {
        rig.start(deviceId);
        rig.startUp();
    }

    StartUpRig rig{daemon_harness::programUnderTest()};
};

TEST_F(FleetServerTest, AnOrderTravelsFromTheServerToTheDriverAndEveryStepIsReported)
{
    startActivated();
    fleetsim::Message order = orderMessage(10, 501);
    Node destination = Node::structure();
    Node position = Node::structure();
    position.set(1, Node::integer(52123459)).set(2, Node::integer(static_cast<uint32_t>(-13000019)));
    destination.set(1, position).set(2, Node::string("Depot"));
    Node phone = Node::structure();
    phone.set(1, Node::string("+4930123"));
    order.set(3, Node::integer(1))
        .set(5, Node::integer(0xF6))
        .set(6, destination)
        .set(7, Node::boolean(true))
        .set(8, Node::time(1800000000))
        .set(9, Node::list().append(phone));
    rig.server().send(order, true);

    const PeerMessage received = awaitUi(ui::orderReceived);
    EXPECT_EQ(501, number(received, "Order_Id"));
    EXPECT_EQ(3, number(received, "Order_Type")) << "wire type 1";
    EXPECT_EQ(1, number(received, "Order_State")) << "acceptance asked";
    EXPECT_EQ(0x17, number(received, "Order_AAS")) << "five steps at most, the first always";
    EXPECT_EQ(1, number(received, "Order_AS"));
    EXPECT_EQ(5212345, number(received, "Order_Dest_Lat"));
    EXPECT_EQ(-1300001, number(received, "Order_Dest_Long"));
    EXPECT_EQ(1800000000, number(received, "Order_PA"));
    EXPECT_EQ("No-501", received.text("Order_Num"));
    EXPECT_EQ("Depot", received.text("Order_DestDesc"));

    const fleetsim::Message workflow = awaitServer(ids::OrderWorkflowMsg);
    EXPECT_TRUE(workflow.has(0) && workflow.has(255));
    EXPECT_EQ(501, workflow.at(2).asInteger());
    EXPECT_EQ(1, workflow.at(3).asInteger()) << "type 3 goes back as 1";
    EXPECT_EQ(0, workflow.at(4).asInteger());

    const struct {
        int8_t action;
        int64_t workflowState;
    } steps[] = {{ui::markReadOrder, 1}, {ui::acceptOrder, 2}, {ui::startOrder, 11},
                 {ui::completeOrder, 7}};
    uint32_t actionId = 100;
    size_t acknowledgements = uiMessages(ui::acknowledge).size();
    for (const auto& step : steps) {
        rig.sendToUi(orderAction(step.action, ++actionId, 501));
        const PeerMessage acknowledge = awaitUi(ui::acknowledge, ++acknowledgements);
        EXPECT_EQ(actionId, number(acknowledge, "ActionId"));
        EXPECT_EQ(actionDone, number(acknowledge, "Error")) << "action " << int(step.action);
    }
    const std::vector<fleetsim::Message> workflows = rig.expectServerMessages(ids::OrderWorkflowMsg, 5);
    std::vector<int64_t> states;
    std::vector<uint32_t> references;
    for (const fleetsim::Message& message : workflows) {
        states.push_back(message.at(4).asInteger());
        references.push_back(*message.reference());
    }
    EXPECT_EQ((std::vector<int64_t>{0, 1, 2, 11, 7}), states);
    for (size_t i = 1; i < references.size(); ++i)
        EXPECT_EQ(references[i - 1] + 1, references[i]) << "each with the next reference";
}

TEST_F(FleetServerTest, TheInboxReplacesBySameIdDropsTheOldestBeyondTwentyFourAndFollowsTheServer)
{
    startActivated();
    // References above the one of the activation answer.
    for (uint32_t id = 1; id <= 25; ++id)
        rig.server().send(orderMessage(1000 + id, id), true);
    awaitUi(ui::orderReceived, 25);
    EXPECT_TRUE(uiMessages(ui::orderDeleted).empty()) << "25 are kept";

    rig.server().send(orderMessage(1026, 26), true);
    const PeerMessage dropped = awaitUi(ui::orderDeleted);
    EXPECT_EQ(1, number(dropped, "OrderId")) << "the oldest";
    EXPECT_EQ(1, number(dropped, "Remote"));
    // The dropped one is reported before the new one.
    const std::vector<fleetsim::Message> workflows = rig.expectServerMessages(ids::OrderWorkflowMsg, 27);
    EXPECT_EQ(1, workflows[25].at(2).asInteger());
    EXPECT_EQ(8, workflows[25].at(4).asInteger());
    EXPECT_EQ(26, workflows[26].at(2).asInteger());
    EXPECT_EQ(0, workflows[26].at(4).asInteger());
    EXPECT_EQ(26, number(awaitUi(ui::orderReceived, 26), "Order_Id"));

    // The same id again: the stored one goes without a workflow message.
    fleetsim::Message again = orderMessage(27, 26);
    again.set(4, Node::string("Changed"));
    rig.server().send(again, true);
    EXPECT_EQ(26, number(awaitUi(ui::orderDeleted, 2), "OrderId"));
    const PeerMessage replaced = awaitUi(ui::orderReceived, 27);
    EXPECT_EQ("Changed", replaced.text("Order_Text"));
    EXPECT_EQ(0, awaitServer(ids::OrderWorkflowMsg, 28).at(4).asInteger());
    rig.settle();
    EXPECT_EQ(28u, rig.server().messages(ids::OrderWorkflowMsg).size());

    // An update changes what it carries; Null clears.
    fleetsim::Message update = withId(ids::UpdateOrderMsg, 28);
    update.set(1, Node::integer(26)).set(2, Node::string("123456789012345678901234")).set(6, Node::null());
    rig.server().send(update, true);
    const PeerMessage modified = awaitUi(ui::orderModified);
    EXPECT_EQ("12345678901234567890", modified.text("Order_Num"));
    EXPECT_EQ("Changed", modified.text("Order_Text"));
    EXPECT_EQ(1, number(modified, "Remote"));

    // Cancelling: an unread order goes, a read one stays cancelled.
    rig.sendToUi(orderAction(ui::markReadOrder, 300, 25));
    awaitUi(ui::orderModified, 2);
    rig.server().send(withId(ids::CancelOrderMsg, 29).set(1, Node::integer(25)), true);
    const PeerMessage cancelled = awaitUi(ui::orderModified, 3);
    EXPECT_EQ(25, number(cancelled, "Order_Id"));
    EXPECT_EQ(5, number(cancelled, "Order_State"));
    rig.server().send(withId(ids::CancelOrderMsg, 30).set(1, Node::integer(24)), true);
    EXPECT_EQ(24, number(awaitUi(ui::orderDeleted, 3), "OrderId"));

    // Deleting all: one event each, in id order; 2 to 23, 25 and 26 are left.
    rig.server().send(withId(ids::DeleteAllOrdersMsg, 31), true);
    awaitUi(ui::orderDeleted, 3 + 24);
    const std::vector<PeerMessage> deleted = uiMessages(ui::orderDeleted);
    EXPECT_EQ(2, number(deleted[3], "OrderId"));
    EXPECT_EQ(26, number(deleted.back(), "OrderId"));
    rig.settle();
    EXPECT_EQ(29u, rig.server().messages(ids::OrderWorkflowMsg).size())
        << "the driver's read only: the server's own changes go unreported";
}

TEST_F(FleetServerTest, TextMessagesFromTheServerAndDuplicateReferences)
{
    startActivated();
    rig.server().send(textMessage(20, 1, "first"), true);
    const PeerMessage first = awaitUi(ui::textMessageReceived);
    EXPECT_EQ(1, number(first, "Msg_Id"));
    EXPECT_EQ("first", first.text("Msg_Text"));
    EXPECT_EQ(0, number(first, "Msg_Read"));
    const fleetsim::Message workflow = awaitServer(ids::TextMessageWorkflowMsg);
    EXPECT_EQ(1, workflow.at(1).asInteger());
    EXPECT_EQ(0, workflow.at(2).asInteger());

    rig.server().send(textMessage(20, 2, "same reference"), true);
    rig.server().send(textMessage(0, 3, "reference 0 starts afresh"), true);
    rig.server().send(textMessage(20, 4, "accepted again"), true);
    awaitUi(ui::textMessageReceived, 3);
    // 32 other references, more than the database keeps: the running daemon
    // still knows the first one.
    for (uint32_t reference = 100; reference < 132; ++reference)
        rig.server().send(withId(ids::DeleteTextMessageMsg, reference).set(1, Node::integer(999)), true);
    rig.server().send(textMessage(20, 5, "after 32 others"), true);
    rig.settle();
    std::vector<int64_t> shown;
    for (const PeerMessage& message : uiMessages(ui::textMessageReceived))
        shown.push_back(number(message, "Msg_Id"));
    EXPECT_EQ((std::vector<int64_t>{1, 3, 4}), shown);

    fleetsim::Message update = withId(ids::UpdateTextMessageMsg, 200);
    update.set(1, Node::integer(3)).set(2, Node::string("updated"));
    rig.server().send(update, true);
    const PeerMessage modified = awaitUi(ui::textMessageModified);
    EXPECT_EQ("updated", modified.text("Msg_Text"));
    EXPECT_EQ(1, number(modified, "Remote"));
    rig.server().send(withId(ids::DeleteTextMessageMsg, 201).set(1, Node::integer(3)), true);
    EXPECT_EQ(3, number(awaitUi(ui::textMessageDeleted), "MsgId"));
    rig.settle();
    EXPECT_EQ(1u, uiMessages(ui::textMessageDeleted).size()) << "unknown ids change nothing";
}

TEST_F(FleetServerTest, WhatCannotBeTakenInIsAnsweredWithAnErrorMessage)
{
    startActivated();
    const fleetsim::Bytes unknown{0x12, 0x34};
    rig.server().sendPayload(unknown, true);
    const fleetsim::Message answer = awaitServer(ids::ErrorMsg);
    EXPECT_TRUE(answer.has(0));
    EXPECT_EQ(1, answer.at(1).asInteger());
    EXPECT_EQ("qrvd0.0018", answer.at(3).asString());
    EXPECT_EQ("unknown message: 4660", answer.at(4).asString());
    EXPECT_EQ(unknown, answer.at(5).asBytes());

    // Too large to be returned: the answer goes without it.
    fleetsim::Bytes large{0x12, 0x34};
    large.resize(0x4000 + 2, 0x00);
    rig.server().sendPayload(large, true);
    const fleetsim::Message withoutData = awaitServer(ids::ErrorMsg, 2);
    EXPECT_TRUE(withoutData.has(4));
    EXPECT_FALSE(withoutData.has(5));

    // Four macro levels are followed; a fifth is refused like a bad payload.
    rig.server().send(nestedInMacros(textMessage(0, 41, "four deep"), 4), true);
    EXPECT_EQ(41, number(awaitUi(ui::textMessageReceived), "Msg_Id"));
    rig.server().send(nestedInMacros(textMessage(0, 51, "five deep"), 5), true);
    const fleetsim::Message tooDeep = awaitServer(ids::ErrorMsg, 3);
    EXPECT_EQ("macro messages nested too deeply", tooDeep.at(4).asString());
    EXPECT_EQ(fleetsim::encode(nestedInMacros(textMessage(0, 51, "five deep"), 1)), tooDeep.at(5).asBytes());
    rig.settle();
    EXPECT_EQ(1u, uiMessages(ui::textMessageReceived).size());
}

TEST_F(FleetServerTest, NotActivatedTheUnitAnswersOnlyRequestsAndRemembersWhatItDropped)
{
    rig.start(deviceId);
    rig.connectUi();
    rig.setUpModem();
    rig.refuseActivation();

    rig.server().send(textMessage(70, 1, "dropped"), true);
    fleetsim::Message echo = withId(ids::EchoRequest, 71);
    echo.set(1, Node::integer(5));
    rig.server().send(echo, true);
    rig.server().sendPayload({0x12, 0x34}, true);
    fleetsim::Message debug = withId(ids::DebugRequestMsg, 72);
    debug.set(255, Node::integer(9001));
    rig.server().send(debug, true);
    rig.server().send(withId(ids::PositionRequestMsg, 73).set(1, Node::integer(9002)), true);

    const fleetsim::Message debugAnswer = awaitServer(ids::DebugResponseMsg);
    EXPECT_EQ(9001, debugAnswer.at(255).asInteger());
    EXPECT_EQ(deviceId, debugAnswer.at(3).asString());
    EXPECT_EQ(SimCard().simId, debugAnswer.at(4).asString());
    EXPECT_FALSE(debugAnswer.at(5).asBool());
    EXPECT_EQ("", debugAnswer.at(6).asString());
    EXPECT_EQ("4.2", debugAnswer.at(9).asString());
    EXPECT_EQ("1234", debugAnswer.at(10).asString());
    EXPECT_EQ("SN-0815", debugAnswer.at(11).asString());
    EXPECT_EQ(1000000, debugAnswer.at(12).asInteger());
    const fleetsim::Message position = awaitServer(ids::PositionResponseMsg);
    EXPECT_EQ(9002, position.at(1).asInteger());
    EXPECT_TRUE(position.has(255));
    EXPECT_TRUE(rig.server().messages(ids::EchoResponse).empty()) << "handled, but not sent";
    EXPECT_TRUE(rig.server().messages(ids::ErrorMsg).empty());
    EXPECT_TRUE(uiMessages(ui::textMessageReceived).empty());

    // Power off and on asks again; activated, the dropped reference stays known.
    rig.sendToUi(powerEvent(false));
    rig.sendToUi(powerEvent(true));
    rig.expectServerMessages(ids::ActivationRequestMsg, 2);
    rig.server().send(activationResponse(true).setReference(2), true);
    awaitServer(ids::LoginMsg);
    rig.server().send(textMessage(70, 2, "same reference"), true);
    rig.server().send(textMessage(74, 3, "new reference"), true);
    EXPECT_EQ(3, number(awaitUi(ui::textMessageReceived), "Msg_Id"));
    rig.settle();
    EXPECT_EQ(1u, uiMessages(ui::textMessageReceived).size());
    EXPECT_EQ(1u, rig.server().messages(ids::EchoResponse).size()) << "activated, echoes are answered";
}

TEST_F(FleetServerTest, ConfigurationIsAcknowledgedBeforeItReachesTheUi)
{
    startActivated();
    rig.settle(); // nothing of the start-up still waits to be written to the UI
    fleetsim::Message features = withId(ids::UICfgMsg, 80);
    features.set(255, Node::integer(7001)).set(1, Node::boolean(true)).set(2, Node::boolean(true)).set(4, Node::null());
    // Unacknowledged, so that no acknowledgement unit owed goes out first.
    rig.server().send(features, false);
    // The UI is read before the server in every round: whatever the UI has
    // seen, the server has had its chance to see before.
    const auto deadline = std::chrono::steady_clock::now() + stepTimeout;
    while (uiMessages(ui::featuresInfo).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        rig.navigationUi().pump(std::chrono::milliseconds(2));
        rig.server().pump(2);
    }
    rig.server().pump(0);
    ASSERT_EQ(1u, rig.server().messages(ids::ConfigurationAckMsg).size());
    EXPECT_EQ(7001, rig.server().messages(ids::ConfigurationAckMsg)[0].at(1).asInteger());
    const PeerMessage info = uiMessages(ui::featuresInfo)[0];
    EXPECT_EQ(1, number(info, "AskDriverId"));
    EXPECT_EQ(1, number(info, "Logbook"));
    EXPECT_EQ(0, number(info, "WTR"));

    // Status lists: of equal ids the first counts; Null empties a list.
    fleetsim::Message statuses = withId(ids::StatusCfgMsg, 81);
    statuses.set(255, Node::integer(7002))
        .set(1, Node::list()
                    .append(statusEntry(5, "Pause"))
                    .append(statusEntry(6, "Loading"))
                    .append(statusEntry(5, "Repeated")));
    rig.server().send(statuses, true);
    EXPECT_EQ(2, number(awaitUi(ui::statusListUpdated), "Type"));
    EXPECT_EQ(7002, awaitServer(ids::ConfigurationAckMsg, 2).at(1).asInteger());
    rig.sendToUi(uiAction(ui::requestStatusList, 400).setUint32("Type", 2));
    EXPECT_EQ(2, number(awaitUi(ui::statusListInfo), "Count"));
    const PeerMessage second = awaitUi(ui::statusInfo, 2);
    EXPECT_EQ("Pause", uiMessages(ui::statusInfo)[0].text("Status_Text"));
    EXPECT_EQ("Loading", second.text("Status_Text"));
    fleetsim::Message orderStatuses = withId(ids::OrderStatusCfgMsg, 82);
    orderStatuses.set(255, Node::integer(7003)).set(1, Node::null());
    rig.server().send(orderStatuses, true);
    EXPECT_EQ(1, number(awaitUi(ui::statusListUpdated, 2), "Type"));

    // The cyclic update runs every second in the home network, and stops.
    fleetsim::Message cyclic = withId(ids::CyclicUpdateCfgMsg, 83);
    cyclic.set(255, Node::integer(7004)).set(1, Node::integer(1));
    rig.server().send(cyclic, true);
    const fleetsim::Message update = awaitServer(ids::CyclicUpdateMsg);
    EXPECT_FALSE(update.has(0));
    EXPECT_EQ(std::vector<uint8_t>{255}, update.keys());
    fleetsim::Message stop = withId(ids::CyclicUpdateCfgMsg, 84);
    stop.set(255, Node::integer(7005)).set(1, Node::null());
    rig.server().send(stop, true);
    awaitServer(ids::ConfigurationAckMsg, 5);
    const size_t updates = rig.server().messages(ids::CyclicUpdateMsg).size();
    // The stop is acknowledged, so taken in: over more than two periods of the
    // update, the pump shows that none follows.
    rig.pumpAll(std::chrono::milliseconds(2500));
    EXPECT_EQ(updates, rig.server().messages(ids::CyclicUpdateMsg).size());
}

TEST_F(FleetServerTest, AMinimumDurationOfMinusOneReportsEveryStandstillOverspeedAndTrip)
{
    startActivated();
    fleetsim::Message trips = withId(ids::TripReportCfgMsg, 90);
    trips.set(255, Node::integer(7101)).set(1, Node::boolean(true)).set(2, Node::integer(-1)).set(3, Node::integer(0));
    fleetsim::Message standstills = withId(ids::StandstillReportCfgMsg, 91);
    standstills.set(255, Node::integer(7102)).set(1, Node::boolean(true)).set(2, Node::integer(-1));
    fleetsim::Message overspeeds = withId(ids::OverspeedReportCfgMsg, 92);
    overspeeds.set(255, Node::integer(7103))
        .set(1, Node::boolean(true))
        .set(2, Node::integer(30))
        .set(3, Node::integer(-1));
    for (const fleetsim::Message& configuration : {trips, standstills, overspeeds})
        rig.server().send(configuration, true);
    awaitServer(ids::ConfigurationAckMsg, 3);

    // An answered request shows that the daemon has handled what the UI sent before it.
    uint32_t actionId = 900;
    const auto syncUi = [&] {
        const size_t acknowledged = uiMessages(ui::acknowledge).size();
        rig.sendToUi(uiAction(ui::requestFeaturesInfo, ++actionId));
        awaitUi(ui::acknowledge, acknowledged + 1);
    };
    rig.sendToUi(powerEvent(true));
    rig.sendToUi(dockingEvent(true));
    syncUi();
    rig.daemon().advanceClock(dockingDelayMs);
    rig.awaitDocked();

    // Sixteen fixes a second apart at speed 60 (the limit is 30), heading
    // north about 17 m a second, or standing.
    const uint32_t firstTime = rig.daemon().wallClockSeconds() - 120;
    uint32_t second = 0;
    int32_t latitude = 5250000;
    const auto drive = [&](uint16_t speed, int32_t step) {
        for (int i = 0; i < 16; ++i, ++second, latitude += step)
            rig.sendToUi(gpsFix(latitude, 1340000, firstTime + second, speed, 0));
    };
    drive(60, 15);
    // Standing: the overspeed ends, the trip stops and a standstill begins.
    drive(0, 0);
    // The clock may jump past the link's ack timeout only once the server has
    // acknowledged the overspeed report, or the daemon drops the link.
    awaitServer(ids::OverspeedReportMsg);
    syncUi();
    rig.daemon().advanceClock(600000); // the trip's stop delay for a standing vehicle
    awaitServer(ids::TripReportMsg);
    drive(60, 15); // off again: the standstill ends
    const fleetsim::Message standstill = awaitServer(ids::StandstillReportMsg);
    EXPECT_LE(0, standstill.at(2).asInteger()) << "how long it stood";
}

// Not activated, while the activation is asked for and once it was refused,
// a reset is taken in all the same: the unit restarts with its data.
TEST_F(FleetServerTest, AResetRestartsAUnitThatIsNotActivated)
{
    rig.start(deviceId);
    const struct {
        const char* state;
        uint32_t reference;
        std::function<void()> reach;
    } cases[] = {
        {"activation asked for", 81, [&] { rig.expectServerMessages(ids::ActivationRequestMsg, 1); }},
        {"activation refused", 82, [&] { rig.refuseActivation(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        rig.connectUi();
        rig.setUpModem();
        c.reach();
        sendAcknowledged(withId(ids::ResetMsg, c.reference).set(1, Node::boolean(false)));
        rig.daemon().advanceClock(3000);
        ASSERT_TRUE(rig.pumpUntil([&] { return !rig.navigationUi().isConnected(); })) << "restarted";
    }
}

TEST_F(FleetServerTest, AResetRestartsTheDaemonKeepingOrWipingItsData)
{
    startActivated();
    rig.server().send(orderMessage(90, 901), true);
    awaitUi(ui::orderReceived);
    sendAcknowledged(withId(ids::ResetMsg, 91).set(1, Node::boolean(false)));
    rig.daemon().advanceClock(3000);
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.navigationUi().isConnected(); }));

    // Restarted with its data: the order is shown again and no activation asked.
    rig.connectUi();
    EXPECT_EQ(901, number(awaitUi(ui::orderReceived, 2), "Order_Id"));
    rig.setUpModem();
    awaitServer(ids::LoginMsg, 2);
    EXPECT_EQ(1u, rig.server().messages(ids::ActivationRequestMsg).size());

    // Two resets within the delay make one restart; the second asks for the
    // wipe. Each is acknowledged once handled.
    const uint32_t acknowledged = rig.server().acknowledgedByDevice();
    rig.server().send(withId(ids::ResetMsg, 92).set(1, Node::boolean(false)), true);
    rig.server().send(withId(ids::ResetMsg, 93).set(1, Node::boolean(true)), true);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.server().acknowledgedByDevice() >= acknowledged + 2; }));
    rig.daemon().advanceClock(3000);
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.navigationUi().isConnected(); }));
    const size_t before = rig.navigationUi().received().size();
    rig.connectUi();
    rig.setUpModem();
    rig.activate();
    EXPECT_EQ(2u, rig.server().messages(ids::ActivationRequestMsg).size());
    for (size_t i = before; i < rig.navigationUi().received().size(); ++i)
        EXPECT_FALSE(hasId(rig.navigationUi().received()[i], ui::orderReceived)) << "the inbox is gone";
    EXPECT_EQ(3u, rig.server().messages(ids::LoginMsg).size()) << "one restart only";
}

TEST_F(FleetServerTest, UnacknowledgedMessagesAndKnownReferencesOutliveAStop)
{
    startActivated();
    rig.server().setAutoAcknowledge(false);
    rig.server().send(orderMessage(95, 950), true);
    const uint32_t reference = *awaitServer(ids::OrderWorkflowMsg).reference();
    ASSERT_EQ(ExitStatus::exited(0), rig.stop());

    rig.server().setAutoAcknowledge(true);
    rig.start(deviceId);
    rig.connectUi();
    EXPECT_EQ(950, number(awaitUi(ui::orderReceived), "Order_Id")) << "the unread order is shown again";
    rig.setUpModem();
    const fleetsim::Message again = awaitServer(ids::OrderWorkflowMsg, 2);
    EXPECT_EQ(reference, *again.reference()) << "sent again until acknowledged";
    EXPECT_EQ(950, again.at(2).asInteger());

    // The server repeating its order is known as a duplicate after the restart.
    rig.server().send(orderMessage(95, 950), true);
    rig.settle();
    EXPECT_TRUE(uiMessages(ui::orderDeleted).empty());
    EXPECT_EQ(2u, rig.server().messages(ids::OrderWorkflowMsg).size());
}

} // namespace
} // namespace daemon_e2e
