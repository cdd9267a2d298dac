// Stopping and saving: what SIGTERM leaves in the files, a save that fails
// the first time, and a stop while the server never pauses.

#include "daemon/e2e/start_up_rig.h"
#include "testing/daemon_harness/polling.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using daemon_harness::startsWith;

const std::string deviceId = "QRV-7004";

class StopTest : public ::testing::Test {
protected:
    StartUpRig rig{daemon_harness::programUnderTest()};
};

TEST_F(StopTest, SigtermWhenLoggedInSavesBothFilesForTheNextStart)
{
    rig.start(deviceId);
    rig.startUp();
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());
    EXPECT_TRUE(rig.server().waitFor([&] { return !rig.server().connected(); }, 20000));
    EXPECT_TRUE(startsWith(rig.folder().databaseBytes(), std::string("QRVDB-1\x04", 8)));
    EXPECT_TRUE(startsWith(rig.folder().messageQueueBytes(), std::string("QRVMQ-1\x04", 8)));

    // The activation was kept: the next start logs in without asking again.
    rig.start(deviceId);
    rig.connectUi();
    rig.setUpModem();
    rig.expectServerMessages(ids::LoginMsg, 2);
    EXPECT_EQ(1u, rig.server().messages(ids::ActivationRequestMsg).size());
}

TEST_F(StopTest, ASaveThatFailsIsTriedAgain)
{
    rig.start(deviceId);
    rig.connectUi();
    // A folder where the database's new file is written makes every save of
    // it fail; planted once qrvd runs, since at the start it ends qrvd.
    const std::string temporary = rig.folder().database() + ".tmp";
    std::filesystem::create_directory(temporary);
    rig.setUpModem();
    rig.activate(); // the activation arms the save timer

    rig.daemon().advanceClock(10000);
    ASSERT_TRUE(daemon_harness::waitUntil([&] { return rig.folder().messageQueueBytes().has_value(); }, stepTimeout))
        << "the save ran, writing the message queue";
    EXPECT_FALSE(rig.folder().databaseBytes().has_value());

    std::filesystem::remove(temporary);
    rig.daemon().advanceClock(10000);
    EXPECT_TRUE(daemon_harness::waitUntil(
        [&] { return startsWith(rig.folder().databaseBytes(), std::string("QRVDB-1\x04", 8)); }, stepTimeout))
        << "the data reach the file once it can be written";
}

// A peer that keeps the socket readable must not hold the stop back: the
// daemon acts on SIGTERM in its next loop pass. The server stays far ahead of
// what the daemon has acknowledged, more than the daemon reads in a pass, so
// that its socket never runs dry; a daemon that acknowledges everything sent
// before the signal has gone on for many passes instead of stopping.
TEST_F(StopTest, SigtermEndsTheDaemonInOrderWhileTheServerWritesWithoutPause)
{
    constexpr uint32_t ahead = 600; // texts sent and not yet acknowledged
    rig.start(deviceId);
    rig.startUp();
    uint32_t reference = 1; // the activation took 1
    const uint32_t acknowledgedBefore = rig.server().acknowledgedByDevice();
    const auto textsAcknowledged = [&] { return rig.server().acknowledgedByDevice() - acknowledgedBefore; };
    uint32_t sent = 0;
    const auto keepWriting = [&] {
        for (const uint32_t until = textsAcknowledged() + ahead; sent < until;) {
            ++sent;
            rig.server().send(serverText(sent, "stream " + std::to_string(sent)).setReference(++reference), true);
        }
    };
    ASSERT_TRUE(rig.pumpUntil([&] {
        keepWriting();
        return textsAcknowledged() >= ahead;
    })) << "the daemon takes in the stream";

    rig.daemon().signal(SIGTERM);
    const uint32_t sentBeforeSignal = sent;
    std::optional<ExitStatus> status;
    ASSERT_TRUE(rig.pumpUntil(
        [&] {
            status = rig.daemon().waitForExit(std::chrono::milliseconds(0));
            if (status || textsAcknowledged() > sentBeforeSignal)
                return true;
            if (rig.server().connected()) // not once the stop has closed the link
                keepWriting();
            return false;
        },
        std::chrono::minutes(4)));
    ASSERT_TRUE(status.has_value()) << "it went on past every text sent before SIGTERM, to "
                                    << textsAcknowledged() - sentBeforeSignal << " after it";
    EXPECT_EQ(ExitStatus::exited(0), *status);
}

} // namespace
} // namespace daemon_e2e
