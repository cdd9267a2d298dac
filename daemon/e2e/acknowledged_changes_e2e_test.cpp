// What the daemon acknowledges it keeps: the fleet server's messages and the
// driver's actions are on disk before either peer hears them acknowledged,
// so that a kill at any moment after the acknowledgement loses none of them.
// A burst of messages costs one save per pass of the loop, not one per
// message, and the login of a new link gets through behind a full queue.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/daemon_harness/rename_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using fleetsim::Node;

const std::string deviceId = "QRV-7316";

bool anyWith(const std::vector<PeerMessage>& shown, int8_t id, const std::function<bool(const PeerMessage&)>& match)
{
    for (const PeerMessage& message : messagesOf(shown, id))
        if (match(message))
            return true;
    return false;
}

class AcknowledgedChangesTest : public ::testing::Test {
protected:
    // Activated, the server's messages of setUp handled, stopped in order:
    // the files the test starts from.
    void prepare(const std::vector<fleetsim::Message>& setUp = {})
    {
        rig.start(deviceId);
        rig.startUp();
        for (const fleetsim::Message& message : setUp)
            rig.serverSends(message);
        rig.settle();
        ASSERT_EQ(ExitStatus::exited(0), rig.stop());
    }

    // The sum of the acknowledgement units' counts on the link now up.
    uint32_t acknowledgedOnThisLink()
    {
        return rig.server().acknowledgedByDevice(rig.server().connections());
    }

    StartUpRig rig{daemon_harness::programUnderTest()};
};

TEST_F(AcknowledgedChangesTest, ServerMessagesSurviveAKillRightAfterTheirAcknowledgement)
{
    fleetsim::Message update(ids::UpdateOrderMsg);
    update.set(1, Node::integer(601)).set(2, Node::string("Updated"));
    fleetsim::Message configuration(ids::UICfgMsg);
    configuration.set(255, Node::integer(7001)).set(2, Node::boolean(true));
    fleetsim::Message cancel(ids::CancelOrderMsg);
    cancel.set(1, Node::integer(601));
    const auto order601 = [](const PeerMessage& message) { return number(message, "Order_Id") == 601; };
    const struct {
        const char* what;
        fleetsim::Message message;
        std::function<bool(const std::vector<PeerMessage>&)> kept;
    } steps[] = {
        {"an order", serverOrder(601, false),
         [&](const std::vector<PeerMessage>& shown) { return anyWith(shown, ui::orderReceived, order601); }},
        {"its update", update,
         [&](const std::vector<PeerMessage>& shown) {
             return anyWith(shown, ui::orderReceived,
                            [&](const PeerMessage& m) { return order601(m) && m.text("Order_Num") == "Updated"; });
         }},
        {"a text message", serverText(602, "kept"),
         [](const std::vector<PeerMessage>& shown) {
             return anyWith(shown, ui::textMessageReceived,
                            [](const PeerMessage& m) { return m.text("Msg_Text") == "kept"; });
         }},
        {"a configuration", configuration,
         [](const std::vector<PeerMessage>& shown) {
             return anyWith(shown, ui::featuresInfo, [](const PeerMessage& m) { return number(m, "Logbook") == 1; });
         }},
        // Unread, the order goes.
        {"the order's cancellation", cancel,
         [&](const std::vector<PeerMessage>& shown) { return !anyWith(shown, ui::orderReceived, order601); }},
    };

    prepare();
    rig.restartOffline();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        rig.bringLinkUp();
        rig.serverSends(step.message);
        ASSERT_TRUE(rig.pumpUntil([&] { return acknowledgedOnThisLink() > 0; }));
        rig.killNow();
        EXPECT_TRUE(step.kept(rig.restartOffline()));
    }
}

TEST_F(AcknowledgedChangesTest, DriverActionsDoneWhileTheLinkIsDownSurviveAKillRightAfterTheirAcknowledgement)
{
    fleetsim::Message statuses(ids::StatusCfgMsg);
    statuses.set(255, Node::integer(7002)).set(1, Node::list().append(statusEntry(5, "Pause")));
    prepare({serverOrder(701, true), serverText(702, "read me"), statuses});

    const struct {
        const char* what;
        PeerMessage action;
        uint16_t serverId;
        std::function<bool(const fleetsim::Message&)> arrived;
    } actions[] = {
        {"a text", uiAction(ui::sendTextMessage, 0).setStr("Text", "kept text"), ids::DVTextMessageMsg,
         [](const fleetsim::Message& m) { return m.at(1).asString() == "kept text"; }},
        {"a status", uiAction(ui::sendStatus, 0).setUint32("StatusId", 5).setStr("Text", ""), ids::StatusMsg,
         [](const fleetsim::Message& m) { return m.at(1).asInteger() == 5; }},
        {"an order read", uiAction(ui::markReadOrder, 0).setUint32("OrderId", 701), ids::OrderWorkflowMsg,
         [](const fleetsim::Message& m) { return m.at(2).asInteger() == 701 && m.at(4).asInteger() == 1; }},
        {"the order accepted", uiAction(ui::acceptOrder, 0).setUint32("OrderId", 701), ids::OrderWorkflowMsg,
         [](const fleetsim::Message& m) { return m.at(2).asInteger() == 701 && m.at(4).asInteger() == 2; }},
        {"a text message read", uiAction(ui::markReadTextMessage, 0).setUint32("MsgId", 702),
         ids::TextMessageWorkflowMsg,
         [](const fleetsim::Message& m) { return m.at(1).asInteger() == 702 && m.at(2).asInteger() == 1; }},
    };
    for (const auto& step : actions) {
        SCOPED_TRACE(step.what);
        rig.restartOffline();
        ASSERT_EQ(actionDone, rig.perform(step.action));
        rig.killNow();
    }

    rig.server().clearRecord();
    rig.restartOffline();
    rig.bringLinkUp();
    for (const auto& step : actions) {
        EXPECT_TRUE(rig.pumpUntil([&] {
            for (const fleetsim::Message& message : rig.server().messages(step.serverId))
                if (step.arrived(message))
                    return true;
            return false;
        })) << step.what << " did not reach the server";
    }
}

// Where the pass takes no new block of references, nothing else saves: each
// change must be on disk through its own pass before its acknowledgement.
// Each row first does what takes the run's block, then the change, then the
// kill; what the restarted daemon shows of the entity tells.
TEST_F(AcknowledgedChangesTest, ChangesInsideAStoredBlockOfReferencesSurviveAKillRightAfterTheirAcknowledgement)
{
    constexpr uint32_t order = 711;
    constexpr uint32_t text = 712;
    constexpr int64_t cancelled = 5;
    prepare({serverOrder(order, false), serverText(text, "read me")});
    fleetsim::Message cancel(ids::CancelOrderMsg);
    cancel.set(1, Node::integer(order));
    const auto stateOf = [](const std::vector<PeerMessage>& shown, int8_t id, const char* idField,
                            uint32_t entity, const char* field) {
        int64_t value = -1;
        for (const PeerMessage& message : messagesOf(shown, id))
            if (number(message, idField) == entity)
                value = number(message, field);
        return value;
    };
    const struct {
        const char* what;
        std::function<void()> change;
        std::function<bool(const std::vector<PeerMessage>&)> kept;
    } rows[] = {
        {"the server cancels an order the driver has read",
         [&] {
             rig.bringLinkUp();
             ASSERT_EQ(actionDone, rig.perform(uiAction(ui::markReadOrder, 0).setUint32("OrderId", order)));
             rig.serverSends(cancel);
             ASSERT_TRUE(rig.pumpUntil([&] { return acknowledgedOnThisLink() > 0; }));
         },
         [&](const std::vector<PeerMessage>& all) {
             return stateOf(all, ui::orderInfo, "Order_Id", order, "Order_State") == cancelled;
         }},
        {"the driver reads a text message",
         [&] {
             ASSERT_EQ(actionDone, rig.perform(uiAction(ui::sendTextMessage, 0).setStr("Text", "takes the block")));
             ASSERT_EQ(actionDone, rig.perform(uiAction(ui::markReadTextMessage, 0).setUint32("MsgId", text)));
         },
         [&](const std::vector<PeerMessage>& all) {
             return stateOf(all, ui::textMessageInfo, "Msg_Id", text, "Msg_Read") == 1;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        rig.restartOffline();
        row.change();
        rig.killNow();
        EXPECT_TRUE(row.kept(rig.restartOffline()));
        rig.killNow();
    }
}

// Behind a full window of messages written and not yet acknowledged, the
// answers to the server's requests wait in the queue while the requests are
// acknowledged: the server forgets the requests, so the answers must be on
// disk first.
TEST_F(AcknowledgedChangesTest, AnswersWaitingInTheQueueSurviveAKillAfterTheirRequestsAreAcknowledged)
{
    // The loaded queue fills the window: after a start, its first message
    // alone, the rest kept for what earlier runs may have had accepted behind
    // it. The driver's text waits behind it and takes the run's block of
    // references, whose save would cover an answer that skipped its own.
    const std::vector<fleetsim::Bytes> inFlight = queuedDriverTexts(inFlightWindow, 1, "in flight");
    const fleetsim::Bytes undecodable{0x12, 0x34};
    fleetsim::Message echo(ids::EchoRequest);
    echo.set(1, Node::integer(9101));
    fleetsim::Message debug(ids::DebugRequestMsg);
    debug.set(255, Node::integer(9102));
    fleetsim::Message position(ids::PositionRequestMsg);
    position.set(1, Node::integer(9103));
    const struct {
        const char* what;
        std::function<void()> request;
        uint16_t answerId;
        std::function<bool(const fleetsim::Message&)> answers;
    } rows[] = {
        {"an echo", [&] { rig.serverSends(echo); }, ids::EchoResponse,
         [](const fleetsim::Message& m) { return m.at(1).asInteger() == 9101; }},
        {"a debug request", [&] { rig.serverSends(debug); }, ids::DebugResponseMsg,
         [](const fleetsim::Message& m) { return m.at(255).asInteger() == 9102; }},
        {"a position request", [&] { rig.serverSends(position); }, ids::PositionResponseMsg,
         [](const fleetsim::Message& m) { return m.at(1).asInteger() == 9103; }},
        {"a payload that does not decode", [&] { rig.server().sendPayload(undecodable, true); }, ids::ErrorMsg,
         [&](const fleetsim::Message& m) { return m.at(5).asBytes() == undecodable; }},
    };
    prepare();
    daemon_harness::writeFileBytes(rig.folder().messageQueue(), messageQueueFile(inFlight));
    rig.restartOffline();
    ASSERT_EQ(actionDone, rig.perform(uiAction(ui::sendTextMessage, 0).setStr("Text", "behind the window")));
    rig.server().setAutoAcknowledge(false);
    rig.bringLinkUp();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.server().messages(ids::DVTextMessageMsg).size() >= 1; }));
    for (const auto& row : rows)
        row.request();
    ASSERT_TRUE(rig.pumpUntil([&] { return acknowledgedOnThisLink() >= std::size(rows); }));
    rig.killNow();

    rig.server().setAutoAcknowledge(true);
    rig.server().clearRecord();
    rig.restartOffline();
    rig.bringLinkUp();
    for (const auto& row : rows) {
        EXPECT_TRUE(rig.pumpUntil([&] {
            const std::vector<fleetsim::Message> answers = rig.server().messages(row.answerId);
            return std::any_of(answers.begin(), answers.end(), row.answers);
        })) << "the answer to " << row.what << " was lost";
    }
}

TEST_F(AcknowledgedChangesTest, ABurstOfMessagesTakesOneSavePerPassAndNothingUnchangedIsSaved)
{
    constexpr uint32_t burst = 1000;
    prepare();
    rig.restartOffline();
    rig.bringLinkUp();
    rig.settle();
    daemon_harness::RenameCounter saves(rig.folder().path());
    const auto answers = [&] { return rig.server().messages(ids::TextMessageWorkflowMsg).size(); };
    const size_t answersBefore = answers();
    // Every answer at the server, each acknowledged: the daemon is quiet.
    const auto answered = [&](size_t count) {
        return rig.pumpUntil([&] { return answers() >= answersBefore + count && rig.server().acknowledgementsOwed() == 0; },
                             stepTimeout * 3);
    };

    for (uint32_t i = 0; i < burst; ++i)
        rig.serverSends(serverText(i % 20 + 1, "burst " + std::to_string(i)));
    ASSERT_TRUE(rig.pumpUntil([&] { return acknowledgedOnThisLink() >= burst + 1; }, stepTimeout * 3))
        << acknowledgedOnThisLink() << " acknowledged";
    // The answers go 32 at a time behind the server's acknowledgements, each
    // group saved out of the queue file once the server has it: counted
    // once the daemon is quiet.
    ASSERT_TRUE(answered(burst));
    const size_t databaseSaves = saves.count("database");
    const size_t queueSaves = saves.count("message-queue");
    std::printf("%u acknowledged text messages: %zu saves of the database, %zu of the message queue\n", burst,
                databaseSaves, queueSaves);
    RecordProperty("database_saves", static_cast<int>(databaseSaves));
    EXPECT_GE(databaseSaves, 1u);
    // Only what changed is saved: every pass that takes in a text queues its
    // answer too, while the server's acknowledgements change the queue alone.
    EXPECT_LE(databaseSaves, queueSaves) << "the database alone changed";
    // One save covers every text a pass handled, up to the 32 whose
    // references the database's history can hold until their
    // acknowledgements are written; the window's own saves each cover at
    // least three quarters of it of answers the server has, as a full one
    // waits for the acknowledgements of what is in flight. Counted exactly,
    // this burst takes 69 saves of the queue file natively (39 to 49 while a
    // pass took in any number of texts, which a kill could then have had
    // answered twice); a full window that saved at its first
    // acknowledgement took 57 to 89 on loaded cores, and a save per message
    // would be a thousand.
    EXPECT_LE(queueSaves, burst / 32 + burst / 24 + 4) << "at most a save per 32 texts and one per 24 answers";

    // An echo's answer is stored before the echo's acknowledgement leaves:
    // one save of the queue file. A message seen before changes nothing
    // stored: acknowledged without a save. First a text that changes stored
    // data: its pass saves, which lets the queue file go of every answer the
    // server has, so that the window is far from full.
    rig.serverSends(serverText(21, "stored"));
    // The server's acknowledgement of that text's answer, which the daemon
    // may not have read yet, only arms the save timer: with the window this
    // empty no save is due, and the echo comes behind it on the same link.
    ASSERT_TRUE(answered(burst + 1));
    saves.reset();
    const uint32_t acknowledged = acknowledgedOnThisLink();
    const uint32_t echo = rig.settle();
    ASSERT_TRUE(rig.pumpUntil([&] { return acknowledgedOnThisLink() >= acknowledged + 1; }));
    EXPECT_EQ(1u, saves.count("message-queue")) << "the echo's answer, stored once";
    saves.reset();
    fleetsim::Message repeated = serverText(1, "repeated").setReference(echo);
    rig.server().send(repeated, true);
    ASSERT_TRUE(rig.pumpUntil([&] { return acknowledgedOnThisLink() >= acknowledged + 2; }));
    // A save of the repeat's pass would have come before its acknowledgement;
    // the pump shows that none follows it either.
    rig.pumpAll(std::chrono::milliseconds(100));
    EXPECT_EQ(0u, saves.count("database") + saves.count("message-queue"));
}

TEST_F(AcknowledgedChangesTest, TheLoginOfANewLinkGetsThroughBehindAFullQueue)
{
    const std::vector<fleetsim::Bytes> waiting = queuedDriverTexts(sendQueueLimit, 1, "waiting");
    prepare();
    daemon_harness::writeFileBytes(rig.folder().messageQueue(), messageQueueFile(waiting));

    rig.restartOffline();
    rig.bringLinkUp();
    EXPECT_TRUE(rig.pumpUntil([&] { return rig.server().messages(ids::DVTextMessageMsg).size() >= sendQueueLimit; }));
}

} // namespace
} // namespace daemon_e2e
