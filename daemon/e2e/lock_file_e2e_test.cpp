// The lock file: what it holds, and a second daemon that finds it taken;
// the data folder's lock, which keeps a second daemon off the same files
// whatever its command line.

#include "testing/daemon_rig/device_namespace.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/polling.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace daemon_e2e {
namespace {

using daemon_harness::DaemonProcess;
using daemon_harness::DeviceIdFile;
using daemon_harness::ExitStatus;
using daemon_harness::readFileText;

// This id file is used by the daemons started directly with DaemonProcess, outside the rig.
const DeviceIdFile someId = DeviceIdFile::withContent("QRV-7003");

TEST(LockFileTest, HoldsExactlyTheProcessIdAfterALongerOldText)
{
    StartUpRig rig(daemon_harness::programUnderTest());
    const std::string lockFile = rig.folder().lockFile();
    // The old text is ten bytes, longer than any pid written here. Without truncation, pid 4321
    // would leave "4321\n6789\n" in the file.
    daemon_harness::writeFileBytes(lockFile, "123456789\n");
    rig.start("QRV-7003", {"--lockfile", lockFile});
    const std::string expected = std::to_string(rig.daemon().pid()) + "\n";
    // The lock is written after the process starts, so the test polls for it.
    EXPECT_TRUE(daemon_harness::waitUntil([&] { return readFileText(lockFile) == expected; }, stepTimeout))
        << "the lock file holds \"" << readFileText(lockFile) << "\"";
}

TEST(LockFileTest, ASecondDaemonEndsBeforeDetachingWhileTheFirstRuns)
{
    daemon_harness::WorkFolder folder;
    const std::string lockFile = folder.lockFile();
    const std::vector<std::string> arguments{"--jivora", "ui-lock", "--pexal", "modem-lock", "--lockfile", lockFile};
    DaemonProcess first(folder, daemon_harness::programUnderTest(), someId, arguments);
    // findDetached returns the pid of the detached child. The original caller process then exits
    // with 0.
    const pid_t firstPid = first.findDetached(stepTimeout);
    EXPECT_EQ(ExitStatus::exited(0), first.waitForExit(stepTimeout)) << "the first one's caller returns";

    DaemonProcess second(folder, daemon_harness::programUnderTest(), someId, arguments);
    EXPECT_EQ(ExitStatus::exited(1), second.waitForExit(stepTimeout));
    const std::string err = second.stderrText();
    const std::string refused = "qrvd terminated abnormal: cannot lock at \"" + lockFile + "\": ";
    // The test accepts either error text, since a lock held by another process may be refused with
    // either EACCES or EAGAIN.
    EXPECT_THAT(err,
                ::testing::AnyOf(refused + std::strerror(EACCES) + " !!!", refused + std::strerror(EAGAIN) + " !!!"));
    // The lock file still holds the first daemon's pid, so the second one wrote nothing into it.
    EXPECT_EQ(std::to_string(firstPid) + "\n", readFileText(lockFile));
    // Signal 0 sends nothing; it only checks that the process still exists.
    EXPECT_EQ(0, ::kill(firstPid, 0)) << "the first daemon still runs";
}

TEST(LockFileTest, ANamePlantedAtThePathEndsTheDaemonBeforeDetachingAndEmptiesNothing)
{
    daemon_harness::WorkFolder folder;
    const std::string lockFile = folder.lockFile();
    const std::string target = folder.file("precious");
    daemon_harness::writeFileBytes(target, "keep me\n");
    // Each row plants something at the lock path that is not a regular file: a symlink to the
    // precious file, or a fifo.
    const struct {
        const char* what;
        int (*plant)(const std::string& target, const std::string& path);
    } planted[] = {
        {"link", [](const std::string& to, const std::string& path) { return ::symlink(to.c_str(), path.c_str()); }},
        {"fifo", [](const std::string&, const std::string& path) { return ::mkfifo(path.c_str(), 0600); }},
    };
    for (const auto& entry : planted) {
        SCOPED_TRACE(entry.what);
        // Planting needs the path to be free, which is why each row unlinks it at the end of the
        // loop.
        ASSERT_EQ(0, entry.plant(target, lockFile));
        DaemonProcess daemon(folder, daemon_harness::programUnderTest(), someId,
                             {"--jivora", "ui-planted", "--pexal", "modem-planted", "--lockfile", lockFile});
        EXPECT_EQ(ExitStatus::exited(1), daemon.waitForExit(stepTimeout)) << "ended, not detached";
        EXPECT_EQ("qrvd terminated abnormal: cannot lock at \"" + lockFile + "\": not a regular file !!!",
                  daemon.stderrText());
        // The target keeps its text, so the daemon neither followed the link nor emptied the file.
        EXPECT_EQ("keep me\n", readFileText(target));
        ::unlink(lockFile.c_str());
    }
}

// The lock is taken again after detaching, as it does not survive fork:
// whether it can be had at all is found while the caller still waits.
TEST(LockFileTest, ALockFileThatCannotBeOpenedOrCreatedEndsTheStartBeforeDetaching)
{
    struct Storage {
        daemon_harness::WorkFolder folder;
        std::unique_ptr<MemoryFolder> memory; // goes before the folder
    };
    // This creates the folder "run", optionally writes a lock file into it, and then makes it
    // read-only. A lock file that already exists still fails with EROFS, like one that is still to
    // be created.
    const auto readOnlyFolder = [](Storage& s, bool withLockFile) {
        const std::string folder = s.folder.file("run");
        ::mkdir(folder.c_str(), 0755);
        s.memory = std::make_unique<MemoryFolder>(folder);
        const std::string lockFile = folder + "/lock";
        if (withLockFile)
            daemon_harness::writeFileBytes(lockFile, "4242\n");
        s.memory->makeReadOnly();
        return lockFile;
    };
    // Each row gives the lock path, the errno expected in the message, and whether the daemon
    // detaches.
    const struct {
        const char* what;
        std::function<std::string(Storage&)> prepare; // the lock file's path
        int errorNumber;
        bool detaching;
    } rows[] = {
        {"in a folder never made", [](Storage& s) { return s.folder.file("none/lock"); }, ENOENT, true},
        {"to be created on a read-only file system", [&](Storage& s) { return readOnlyFolder(s, false); }, EROFS,
         true},
        {"there on a read-only file system", [&](Storage& s) { return readOnlyFolder(s, true); }, EROFS, true},
        {"in a folder never made, in the foreground", [](Storage& s) { return s.folder.file("none/lock"); }, ENOENT,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Storage storage;
        const std::string lockFile = row.prepare(storage);
        std::vector<std::string> arguments{"--jivora", "ui-lock", "--pexal", "modem-lock", "--lockfile", lockFile};
        // The foreground row shows that the same refusal also happens when the daemon does not
        // detach.
        if (!row.detaching)
            arguments.push_back("--nodetach");
        DaemonProcess daemon(storage.folder, daemon_harness::programUnderTest(), someId, arguments);
        EXPECT_EQ(ExitStatus::exited(1), daemon.waitForExit(stepTimeout))
            << "0 would be the caller's end after detaching";
        EXPECT_EQ("qrvd terminated abnormal: cannot lock at \"" + lockFile + "\": " + std::strerror(row.errorNumber) +
                      " !!!",
                  daemon.stderrText());
        // No database file exists afterwards, so the daemon ended before saving anything.
        EXPECT_FALSE(storage.folder.databaseBytes().has_value()) << "nothing saved";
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
    // The queue file appearing shows that the first daemon's save has completed.
    ASSERT_TRUE(daemon_harness::waitUntil([&] { return rig.folder().messageQueueBytes().has_value(); }, stepTimeout))
        << "the first daemon saved";
    const std::string temporary = rig.folder().database() + ".tmp";
    // This temporary file mimics a save in progress, which a second daemon's start would remove.
    daemon_harness::writeFileBytes(temporary, "a save under way");
    const auto database = rig.folder().databaseBytes();
    const auto messageQueue = rig.folder().messageQueueBytes();

    const std::string folder = rig.folder().path();
    for (const bool detaching : {false, true}) {
        SCOPED_TRACE(detaching ? "detaching" : "in the foreground");
        // The second daemon has its own UI and modem names and no --lockfile argument, so only the
        // data folder is shared with the first.
        std::vector<std::string> arguments{"--jivora", "ui-second", "--pexal", "modem-second"};
        if (!detaching)
            arguments.push_back("--nodetach");
        DaemonProcess second(rig.folder(), daemon_harness::programUnderTest(), someId, arguments);
        EXPECT_EQ(ExitStatus::exited(1), second.waitForExit(stepTimeout));
        EXPECT_EQ("qrvd terminated abnormal: data folder \"" + folder + "\" of \"" + rig.folder().database() +
                      "\" is locked by another qrvd !!!",
                  second.stderrText());
    }
    // The database, the queue file and the temporary file must all be byte for byte as they were
    // before the second daemon ran.
    EXPECT_EQ(database, rig.folder().databaseBytes());
    EXPECT_EQ(messageQueue, rig.folder().messageQueueBytes());
    EXPECT_EQ("a save under way", readFileText(temporary));
    // The first daemon still ends cleanly, so the refused second one did not disturb it.
    EXPECT_EQ(ExitStatus::exited(0), rig.stop()) << "the first one runs on";
}

} // namespace
} // namespace daemon_e2e
