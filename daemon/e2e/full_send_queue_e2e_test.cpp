// A driver's action is done only when the send queue has room for every
// message it makes: a change of the trip mode while driving ends the trip,
// whose report needs a place beside the action's own message. Refused, the
// action changes nothing, and the trip's report comes once there is room.

#include "daemon/e2e/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using fleetsim::Node;

const std::string deviceId = "QRV-7505";
constexpr uint32_t sendQueueLimit = 512;
constexpr int64_t done = 1;
constexpr int64_t refused = 2;

struct Case {
    const char* what;
    // The switches of the UI configuration that the action needs, by key.
    std::vector<uint8_t> features;
    PeerMessage action;
    // The messages the action makes, the trip report included.
    uint32_t messages;
};

void PrintTo(const Case& step, std::ostream* out)
{
    *out << step.what;
}

class FullSendQueueTest : public ::testing::TestWithParam<Case> {
protected:
    const std::vector<PeerMessage>& uiReceived() { return rig.navigationUi().received(); }

    // Sends the driver's action and waits for its acknowledgement; its "Error".
    int64_t perform(PeerMessage action)
    {
        const uint32_t id = ++actionId_;
        rig.sendToUi(action.setUint32("ActionId", id));
        int64_t error = -1;
        EXPECT_TRUE(rig.pumpUntil([&] {
            for (const PeerMessage& message : messagesOf(uiReceived(), ui::acknowledge))
                if (number(message, "ActionId") == id)
                    error = number(message, "Error");
            return error != -1;
        })) << action.toText();
        return error;
    }

    // Everything the UI sent before has been handled.
    void sync() { perform(uiAction(ui::requestLogbookState, 0)); }

    // Powered and docked for good, then sixteen fixes a second apart at
    // speed 50 heading north: the vehicle drives off.
    void driveOff()
    {
        rig.sendToUi(powerEvent(true));
        rig.sendToUi(dockingEvent(true));
        sync();
        rig.daemon().advanceClock(11000); // the docking state settles
        sync();
        const uint32_t start = static_cast<uint32_t>(std::time(nullptr));
        int32_t latitude = 5300000;
        for (uint32_t second = 0; second < 16; ++second, latitude += 100)
            rig.sendToUi(gpsFix(latitude, 1000000, start + second, 50, 35999));
        sync();
    }

    StartUpRig rig{daemon_harness::programUnderTest()};

private:
    uint32_t actionId_ = 400;
};

// The queue holds all but as many places as the action makes, less one.
TEST_P(FullSendQueueTest, AnActionWithoutRoomForItsTripReportIsRefusedAndTheReportComesLater)
{
    const Case& step = GetParam();
    rig.start(deviceId);
    rig.startUp();
    fleetsim::Message features(ids::UICfgMsg);
    features.setReference(2).set(255, Node::integer(1));
    for (uint8_t key : step.features)
        features.set(key, Node::boolean(true));
    rig.server().send(features, true);
    rig.server().send(tripReportConfiguration(3).setReference(3), true);
    rig.expectServerMessages(ids::ConfigurationAckMsg, 2);
    ASSERT_EQ(ExitStatus::exited(0), rig.stop());

    std::vector<fleetsim::Bytes> waiting;
    for (uint32_t i = 0; i + step.messages - 1 < sendQueueLimit; ++i) {
        fleetsim::Message text(ids::DVTextMessageMsg);
        text.setReference(i + 10).set(1, Node::string("waiting " + std::to_string(i)));
        waiting.push_back(fleetsim::encode(text));
    }
    daemon_harness::writeFileBytes(rig.folder().messageQueue(), messageQueueFile(waiting));
    rig.start(deviceId);
    rig.connectUi();
    driveOff();
    EXPECT_EQ(refused, perform(step.action)) << "no room for the trip report";

    rig.setUpModem();
    ASSERT_TRUE(
        rig.pumpUntil([&] { return rig.server().messages(ids::DVTextMessageMsg).size() >= waiting.size(); }));
    EXPECT_TRUE(rig.server().messages(ids::TripReportMsg).empty()) << "the trip goes on";
    EXPECT_EQ(done, perform(step.action));
    EXPECT_FALSE(rig.expectServerMessages(ids::TripReportMsg, 1).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Actions, FullSendQueueTest,
    ::testing::Values(Case{"logbook", {2}, uiAction(ui::changeLogbookMode, 0).setUint32("NewMode", 2), 1},
                      Case{"working_time", {4, 5}, uiAction(ui::changeWorkingTimeState, 0).setUint32("Action", 2), 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

} // namespace
} // namespace daemon_e2e
