// Stopping and saving: what SIGTERM leaves in the files, a save that fails
// the first time, and a stop while the server never pauses.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/polling.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/daemon_harness/rename_counter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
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
    daemon_harness::RenameCounter created(rig.folder().path(), daemon_harness::RenameCounter::Counted::Creations);
    rig.setUpModem();
    rig.activate(); // the activation arms the save timer

    rig.daemon().advanceClock(saveDelayMs);
    ASSERT_TRUE(daemon_harness::waitUntil([&] { return created.count("message-queue.tmp") >= 1; }, stepTimeout))
        << "the save ran, writing the message queue's new file";
    // The queue file waits for the database: renamed alone, it would hold
    // answers to server messages that no file knows were received.
    EXPECT_FALSE(rig.folder().databaseBytes().has_value());
    EXPECT_FALSE(rig.folder().messageQueueBytes().has_value());

    std::filesystem::remove(temporary);
    rig.daemon().advanceClock(saveDelayMs);
    EXPECT_TRUE(daemon_harness::waitUntil(
        [&] { return startsWith(rig.folder().databaseBytes(), std::string("QRVDB-1\x04", 8)); }, stepTimeout))
        << "the data reach the file once it can be written";
}

// A peer that keeps the socket readable must not hold the stop back: the
// daemon acts on SIGTERM in its next loop pass. The server writes echo
// requests, which the daemon answers to the server alone, and stays far
// ahead of what the daemon has acknowledged, so that the daemon finds its
// socket ready in every pass. One that acknowledges every request sent
// before the signal has gone on for thousands of them instead of stopping.
TEST_F(StopTest, SigtermEndsTheDaemonInOrderWhileTheServerWritesWithoutPause)
{
    // Requests sent and not yet acknowledged: more than the socket's buffers
    // hold, so that the server has more to write whenever the daemon reads.
    constexpr uint32_t ahead = 3000;
    rig.start(deviceId);
    rig.startUp();
    uint32_t reference = 1; // the activation took 1
    const uint32_t acknowledgedBefore = rig.server().acknowledgedByDevice();
    const auto requestsAcknowledged = [&] { return rig.server().acknowledgedByDevice() - acknowledgedBefore; };
    uint32_t sent = 0;
    // Only the server's link is busy; the other peers are read as well.
    const auto streamUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Not once the stop has closed the link.
            for (const uint32_t until = requestsAcknowledged() + ahead; sent < until && rig.server().connected();) {
                ++sent;
                fleetsim::Message echo(ids::EchoRequest);
                rig.server().send(echo.set(1, fleetsim::Node::integer(sent)).setReference(++reference), true);
            }
            rig.navigationUi().pump(std::chrono::milliseconds(0));
            rig.modemManager().pump(std::chrono::milliseconds(0));
            rig.server().pump(1);
        }
        return true;
    };
    ASSERT_TRUE(streamUntil([&] { return requestsAcknowledged() >= 100; })) << "the daemon takes in the stream";

    rig.daemon().signal(SIGTERM);
    const uint32_t sentBeforeSignal = sent;
    std::optional<ExitStatus> status;
    ASSERT_TRUE(streamUntil([&] {
        status = rig.daemon().waitForExit(std::chrono::milliseconds(0));
        return status || requestsAcknowledged() > sentBeforeSignal;
    }));
    ASSERT_TRUE(status.has_value()) << "it went on past every request sent before SIGTERM, to "
                                    << requestsAcknowledged() - sentBeforeSignal << " after it";
    EXPECT_EQ(ExitStatus::exited(0), *status);
}

} // namespace
} // namespace daemon_e2e
