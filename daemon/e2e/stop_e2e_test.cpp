// Stopping and saving: what SIGTERM leaves in the files, and a save that
// fails the first time.

#include "daemon/e2e/start_up_rig.h"
#include "testing/daemon_harness/polling.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
} // namespace daemon_e2e
