// A kill inside a save, before the first file's rename or between the two.
// Both new files are written before either is renamed, and between the two
// renames the restart finishes the save: whatever the database then says was
// done must still reach the server, and a server message the queue file
// already answered is not answered again.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/restart_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/daemon_harness/work_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;

const std::string deviceId = "QRV-7403";

// The order's state as the UI last heard it among shown; -1 when not shown.
int64_t shownState(const std::vector<PeerMessage>& shown, uint32_t orderId)
{
    int64_t state = -1;
    for (const PeerMessage& message : shown)
        if ((hasId(message, ui::orderReceived) || hasId(message, ui::orderModified) ||
             hasId(message, ui::orderInfo)) &&
            number(message, "Order_Id") == orderId)
            state = number(message, "Order_State");
    return state;
}

// The rename of the save at which the daemon is killed: the first or the
// second of the two files.
class SaveOrderTest : public ::testing::TestWithParam<uint32_t> {
protected:
    // The save timer's changes written, so that the next save is that of the
    // next pass that changes anything.
    void noSaveDue()
    {
        rig.rig().daemon().advanceClock(saveDelayMs);
        rig.rig().pumpAll(std::chrono::milliseconds(300));
    }

    size_t workflowsReceived(uint32_t orderId, int64_t state)
    {
        size_t count = 0;
        for (const fleetsim::Message& message : rig.rig().server().messages(ids::OrderWorkflowMsg))
            if (message.at(2).asInteger() == orderId && message.at(4).asInteger() == state)
                ++count;
        return count;
    }

    bool serverReceivesWorkflow(uint32_t orderId, int64_t state)
    {
        return rig.rig().pumpUntil([&] { return workflowsReceived(orderId, state) != 0; });
    }

    RestartRig rig{daemon_harness::programUnderTest(), deviceId};
};

TEST_P(SaveOrderTest, AnOrderStartedWhileTheLinkIsDownReachesTheServerAsFarAsTheDatabaseHasIt)
{
    constexpr uint32_t order = 801;
    constexpr int64_t accepted = 4;
    constexpr int64_t started = 9;
    rig.startActivated();
    rig.serverSends(serverOrder(order, true));
    rig.settle();
    ASSERT_EQ(ExitStatus::exited(0), rig.rig().stop());

    rig.restartOffline();
    ASSERT_EQ(actionDone, rig.perform(uiAction(ui::markReadOrder, 0).setUint32("OrderId", order)));
    ASSERT_EQ(actionDone, rig.perform(uiAction(ui::acceptOrder, 0).setUint32("OrderId", order)));
    noSaveDue();
    rig.killAtRename(GetParam());
    rig.sendAction(uiAction(ui::startOrder, 0).setUint32("OrderId", order));
    ASSERT_TRUE(rig.killedInsideASave());

    const std::vector<PeerMessage> shown = rig.restartOffline();
    const int64_t state = shownState(shown, order);
    ASSERT_TRUE(state == accepted || state == started) << "shown as " << state;
    rig.bringLinkUp();
    EXPECT_TRUE(serverReceivesWorkflow(order, 1)) << "read";
    EXPECT_TRUE(serverReceivesWorkflow(order, 2)) << "accepted";
    if (state == started) {
        EXPECT_TRUE(serverReceivesWorkflow(order, 11)) << "started, as the database has it";
    }
}

TEST_P(SaveOrderTest, AServerOrderTakenWhileTheLinkIsUpIsReportedReceivedWhenTheDatabaseHasIt)
{
    constexpr uint32_t order = 802;
    rig.startActivated();
    rig.settle();
    ASSERT_EQ(ExitStatus::exited(0), rig.rig().stop());

    rig.restartOffline();
    rig.bringLinkUp();
    rig.settle();
    noSaveDue();
    rig.killAtRename(GetParam());
    const uint32_t reference = rig.serverSends(serverOrder(order, false));
    ASSERT_TRUE(rig.killedInsideASave());
    EXPECT_TRUE(daemon_harness::isRegularFile(rig.folder().database() + ".tmp"))
        << "the new database was complete before the first rename";

    const std::vector<PeerMessage> shown = rig.restartOffline();
    rig.bringLinkUp();
    // Never acknowledged, the order comes again under its reference.
    rig.rig().server().send(serverOrder(order, false).setReference(reference), true);
    rig.settle();
    EXPECT_TRUE(serverReceivesWorkflow(order, 0)) << "received; shown after the restart: " << shownState(shown, order);
    EXPECT_EQ(1u, workflowsReceived(order, 0)) << "answered once, from the queue file or anew";
    EXPECT_NE(-1, shownState(rig.uiReceived(), order)) << "the order is in the inbox";
}

INSTANTIATE_TEST_SUITE_P(KilledAtRename, SaveOrderTest, ::testing::Values(1u, 2u));

} // namespace
} // namespace daemon_e2e
