// A server that acknowledges each of the device's units only once the next
// one arrives. After a start from a queue file that still holds a text, the
// daemon writes that text alone at first (what the server took of earlier
// runs is unknown), so that the next unit never comes unless the daemon
// gives the server one: every text must reach it all the same, once.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;

const std::string deviceId = "QRV-7434";

TEST(LaggingServerTest, AfterAStartFromAQueueFileEveryTextReachesAServerThatAcknowledgesOnTheNextUnit)
{
    StartUpRig rig{daemon_harness::programUnderTest()};
    rig.start(deviceId);
    rig.startUp();
    // The first text carries the reference that empties the server's history.
    ASSERT_EQ(actionDone, rig.perform(uiAction(ui::sendTextMessage, 0).setStr("Text", "the first")));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.server().count(fleetsim::PduType::DataAck) > 0 &&
                                           rig.server().acknowledgementsOwed() == 0; }));
    rig.server().setAutoAcknowledge(false);
    ASSERT_EQ(actionDone, rig.perform(uiAction(ui::sendTextMessage, 0).setStr("Text", "left in the file")));
    rig.expectServerMessages(ids::DVTextMessageMsg, 2);
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());

    rig.server().setAcknowledgeOnNext(true);
    rig.start(deviceId);
    rig.connectUi();
    rig.setUpModem();
    const uint32_t texts = daemon_harness::programUnderTest().emulator.empty() ? 300 : 100;
    std::set<std::string> sent = {"the first", "left in the file"};
    for (uint32_t i = 0; i < texts; ++i) {
        const std::string text = "after the start " + std::to_string(i);
        sent.insert(text);
        rig.sendToUi(uiAction(ui::sendTextMessage, 1000 + i).setStr("Text", text));
    }
    const auto received = [&] {
        const std::vector<std::string> all = driverTextsReceived(rig.server().messages());
        return std::set<std::string>(all.begin(), all.end());
    };
    EXPECT_TRUE(rig.pumpUntil([&] { return received() == sent; }))
        << received().size() << " of " << sent.size() << " texts received";
    EXPECT_EQ(0u, rig.server().copiesTakenAsNew());
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());
}

} // namespace
} // namespace daemon_e2e
