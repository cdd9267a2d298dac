// The lock file: what it holds, and a second daemon that finds it taken;
// the data folder's lock, which keeps a second daemon off the same files
// whatever its command line.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/polling.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace daemon_e2e {
namespace {

using daemon_harness::DaemonProcess;
using daemon_harness::DeviceIdFile;
using daemon_harness::ExitStatus;
using daemon_harness::readFileText;

const DeviceIdFile someId = DeviceIdFile::withContent("QRV-7003");

TEST(LockFileTest, HoldsExactlyTheProcessIdAfterALongerOldText)
{
    StartUpRig rig(daemon_harness::programUnderTest());
    const std::string lockFile = rig.folder().lockFile();
    daemon_harness::writeFileBytes(lockFile, "123456789\n");
    rig.start("QRV-7003", {"--lockfile", lockFile});
    const std::string expected = std::to_string(rig.daemon().pid()) + "\n";
    EXPECT_TRUE(daemon_harness::waitUntil([&] { return readFileText(lockFile) == expected; }, stepTimeout))
        << "the lock file holds \"" << readFileText(lockFile) << "\"";
}

TEST(LockFileTest, ASecondDaemonEndsBeforeDetachingWhileTheFirstRuns)
{
    daemon_harness::WorkFolder folder;
    const std::string lockFile = folder.lockFile();
    const std::vector<std::string> arguments{"--jivora", "ui-lock", "--pexal", "modem-lock", "--lockfile", lockFile};
    DaemonProcess first(folder, daemon_harness::programUnderTest(), someId, arguments);
    const pid_t firstPid = first.findDetached(stepTimeout);
    EXPECT_EQ(ExitStatus::exited(0), first.waitForExit(stepTimeout)) << "the first one's caller returns";

    DaemonProcess second(folder, daemon_harness::programUnderTest(), someId, arguments);
    EXPECT_EQ(ExitStatus::exited(1), second.waitForExit(stepTimeout));
    const std::string err = second.stderrText();
    EXPECT_THAT(err, ::testing::AnyOf("qrvd terminated abnormal: " + std::string(std::strerror(EACCES)) + " !!!",
                                      "qrvd terminated abnormal: " + std::string(std::strerror(EAGAIN)) + " !!!"));
    EXPECT_EQ(std::to_string(firstPid) + "\n", readFileText(lockFile));
    EXPECT_EQ(0, ::kill(firstPid, 0)) << "the first daemon still runs";
}

TEST(LockFileTest, ANamePlantedAtThePathEndsTheDaemonBeforeDetachingAndEmptiesNothing)
{
    daemon_harness::WorkFolder folder;
    const std::string lockFile = folder.lockFile();
    const std::string target = folder.file("precious");
    daemon_harness::writeFileBytes(target, "keep me\n");
    const struct {
        const char* what;
        int (*plant)(const std::string& target, const std::string& path);
    } planted[] = {
        {"link", [](const std::string& to, const std::string& path) { return ::symlink(to.c_str(), path.c_str()); }},
        {"fifo", [](const std::string&, const std::string& path) { return ::mkfifo(path.c_str(), 0600); }},
    };
    for (const auto& entry : planted) {
        SCOPED_TRACE(entry.what);
        ASSERT_EQ(0, entry.plant(target, lockFile));
        DaemonProcess daemon(folder, daemon_harness::programUnderTest(), someId,
                             {"--jivora", "ui-planted", "--pexal", "modem-planted", "--lockfile", lockFile});
        EXPECT_EQ(ExitStatus::exited(1), daemon.waitForExit(stepTimeout)) << "ended, not detached";
        EXPECT_EQ("qrvd terminated abnormal: not a regular file: " + lockFile + " !!!", daemon.stderrText());
        EXPECT_EQ("keep me\n", readFileText(target));
        ::unlink(lockFile.c_str());
    }
}

// A second qrvd on the same files would load the first one's state and, at
// its stop, write it over all the first did since; its start would remove
// the temporary file of a save the first one is writing.
TEST(LockFileTest, ASecondDaemonOnTheSameDataFilesEndsAtOnceAndTouchesNone)
{
    StartUpRig rig(daemon_harness::programUnderTest());
    rig.start("QRV-7003");
    rig.startUp();
    rig.daemon().advanceClock(saveDelayMs); // the activation armed the save timer
    ASSERT_TRUE(daemon_harness::waitUntil([&] { return rig.folder().messageQueueBytes().has_value(); }, stepTimeout))
        << "the first daemon saved";
    const std::string temporary = rig.folder().database() + ".tmp";
    daemon_harness::writeFileBytes(temporary, "a save under way");
    const auto database = rig.folder().databaseBytes();
    const auto messageQueue = rig.folder().messageQueueBytes();

    const std::string folder = rig.folder().path();
    for (const bool detaching : {false, true}) {
        SCOPED_TRACE(detaching ? "detaching" : "in the foreground");
        std::vector<std::string> arguments{"--jivora", "ui-second", "--pexal", "modem-second"};
        if (!detaching)
            arguments.push_back("--nodetach");
        DaemonProcess second(rig.folder(), daemon_harness::programUnderTest(), someId, arguments);
        EXPECT_EQ(ExitStatus::exited(1), second.waitForExit(stepTimeout));
        EXPECT_EQ("qrvd terminated abnormal: data folder \"" + folder + "\" of \"" + rig.folder().database() +
                      "\" is locked by another qrvd !!!",
                  second.stderrText());
    }
    EXPECT_EQ(database, rig.folder().databaseBytes());
    EXPECT_EQ(messageQueue, rig.folder().messageQueueBytes());
    EXPECT_EQ("a save under way", readFileText(temporary));
    EXPECT_EQ(ExitStatus::exited(0), rig.stop()) << "the first one runs on";
}

} // namespace
} // namespace daemon_e2e
