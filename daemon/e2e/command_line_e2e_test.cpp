// What the command line and the first checks make of a start, before any
// link is opened.

#include "runtime/file_flags_for_tests.h"
#include "testing/daemon_rig/device_namespace.h"
#include "testing/daemon_harness/daemon_process.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using daemon_harness::DaemonProcess;
using daemon_harness::DeviceIdFile;
using daemon_harness::ExitStatus;
using daemon_harness::WorkFolder;
using ::testing::HasSubstr;

constexpr std::chrono::milliseconds exitTimeout{20000};
const DeviceIdFile someId = DeviceIdFile::withContent("QRV-7002");

struct Ending {
    ExitStatus status;
    std::string out;
    std::string err;
};

// The harness adds --db and --mq of the work folder.
Ending runToEnd(WorkFolder& folder, const DeviceIdFile& id, const std::vector<std::string>& arguments,
                const daemon_harness::Program& program = daemon_harness::programUnderTest())
{
    DaemonProcess process(folder, program, id, arguments);
    const auto status = process.waitForExit(exitTimeout);
    if (!status)
        throw std::runtime_error("qrvd did not end by itself");
    return Ending{*status, process.stdoutText(), process.stderrText()};
}

Ending runToEnd(const DeviceIdFile& id, const std::vector<std::string>& arguments)
{
    WorkFolder folder;
    return runToEnd(folder, id, arguments);
}

TEST(CommandLineTest, AMissingRequiredOptionEndsWithTheUsage)
{
    const Ending run = runToEnd(someId, {"--jivora", "ui"});
    EXPECT_EQ(ExitStatus::exited(1), run.status);
    EXPECT_THAT(run.err, HasSubstr("pexal"));
    EXPECT_THAT(run.err, HasSubstr("USAGE"));
}

TEST(CommandLineTest, AnUnknownOptionEndsWithStatusOne)
{
    const Ending run = runToEnd(someId, {"--jivora", "ui", "--pexal", "modem", "--frobnicate"});
    EXPECT_EQ(ExitStatus::exited(1), run.status);
    EXPECT_THAT(run.err, HasSubstr("frobnicate"));
}

TEST(CommandLineTest, VersionAndHelpPrintAndEndWithStatusZero)
{
    const Ending version = runToEnd(someId, {"--version"});
    EXPECT_EQ(ExitStatus::exited(0), version.status);
    EXPECT_THAT(version.out, HasSubstr("qrvd0.0018"));

    const Ending help = runToEnd(someId, {"--help"});
    EXPECT_EQ(ExitStatus::exited(0), help.status);
    EXPECT_THAT(help.out, HasSubstr("--nodetach"));
    EXPECT_THAT(help.out, HasSubstr("Database file"));
}

// Also when it would detach: the caller sees the failure, not a detached
// process that dies unseen.
TEST(CommandLineTest, AnIdentifierThatCannotBeReadEndsWithStatusOneAndTheText)
{
    const struct {
        DeviceIdFile id;
        std::vector<std::string> arguments;
    } cases[] = {
        {DeviceIdFile::missing(), {"--jivora", "ui", "--pexal", "modem", "--nodetach"}},
        {DeviceIdFile::missing(), {"--jivora", "ui", "--pexal", "modem"}},
        {DeviceIdFile::unreadable(), {"--jivora", "ui", "--pexal", "modem"}},
    };
    for (const auto& c : cases) {
        const Ending run = runToEnd(c.id, c.arguments);
        EXPECT_EQ(ExitStatus::exited(1), run.status);
        EXPECT_EQ("qrvd terminated abnormal: cannot determine device id !!!", run.err);
    }
}

// No save could ever replace a folder: every one would fail and the stop
// would end with nothing on disk. The caller hears it before qrvd detaches.
TEST(CommandLineTest, AFolderAtADataPathEndsWithStatusOneAndTheTextBeforeDetaching)
{
    const struct {
        const char* what;
        std::string (WorkFolder::*path)() const;
        std::vector<std::string> arguments;
    } rows[] = {
        {"database", &WorkFolder::database, {"--jivora", "ui", "--pexal", "modem"}},
        {"message queue", &WorkFolder::messageQueue, {"--jivora", "ui", "--pexal", "modem"}},
        {"database, in the foreground", &WorkFolder::database, {"--jivora", "ui", "--pexal", "modem", "--nodetach"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WorkFolder folder;
        const std::string path = (folder.*row.path)();
        std::filesystem::create_directory(path);
        const Ending run = runToEnd(folder, someId, row.arguments);
        EXPECT_EQ(ExitStatus::exited(1), run.status) << "0 would be the caller's end after detaching";
        EXPECT_EQ("qrvd terminated abnormal: cannot save at \"" + path + "\": " + std::strerror(EISDIR) + " !!!",
                  run.err);
        EXPECT_TRUE(std::filesystem::is_directory(path));
    }
}

// A folder that takes no new file, or a temporary file no save can remove,
// fails every save as surely as a folder at the path: the start ends with
// the path in the message, and the caller hears it before qrvd detaches.
TEST(CommandLineTest, StorageThatCanNeverTakeASaveEndsTheStartBeforeDetaching)
{
    struct Storage {
        WorkFolder folder;
        std::unique_ptr<daemon_e2e::MemoryFolder> memory; // goes before the folder
    };
    const auto folderAt = [](const std::string& path) {
        std::filesystem::create_directory(path);
        return path;
    };
    const struct {
        const char* what;
        // Makes the fault; the path the message must name.
        std::function<std::string(Storage&)> prepare;
        int errorNumber;
    } rows[] = {
        {"a folder at the database's temporary file",
         [&](Storage& s) { return folderAt(s.folder.database() + ".tmp"); }, EISDIR},
        {"a folder at the message queue's temporary file",
         [&](Storage& s) { return folderAt(s.folder.messageQueue() + ".tmp"); }, EISDIR},
        {"the database in a folder never made",
         [](Storage& s) {
             s.folder.placeDatabase(s.folder.file("state/database"));
             return s.folder.database();
         },
         ENOENT},
        {"the message queue in a folder never made",
         [](Storage& s) {
             s.folder.placeMessageQueue(s.folder.file("state/message-queue"));
             return s.folder.messageQueue();
         },
         ENOENT},
        {"a read-only data folder with the files in it",
         [&](Storage& s) {
             const std::string data = folderAt(s.folder.file("data"));
             s.memory = std::make_unique<daemon_e2e::MemoryFolder>(data);
             s.folder.placeDatabase(data + "/database");
             s.folder.placeMessageQueue(data + "/message-queue");
             daemon_harness::writeFileBytes(s.folder.database(), "QRVDB-1\x04");
             daemon_harness::writeFileBytes(s.folder.messageQueue(), "QRVMQ-1\x04");
             s.memory->makeReadOnly();
             return s.folder.database();
         },
         EROFS},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Storage storage;
        const std::string path = row.prepare(storage);
        const Ending run = runToEnd(storage.folder, someId, {"--jivora", "ui", "--pexal", "modem"});
        EXPECT_EQ(ExitStatus::exited(1), run.status) << "0 would be the caller's end after detaching";
        EXPECT_EQ("qrvd terminated abnormal: cannot save at \"" + path + "\": " + std::strerror(row.errorNumber) +
                      " !!!",
                  run.err);
    }
}

// Each save of one file would destroy the other, or the lock file's
// truncation a data file.
TEST(CommandLineTest, CollidingFilesEndTheStartWithBothNamed)
{
    const struct {
        const char* database;
        const char* messageQueue;
        const char* lockFile;
        const char* collision;
    } rows[] = {
        {"x", "x", nullptr, "--db \"{D}\" and --mq \"{Q}\" name the same file"},
        {"x", "x.tmp", nullptr, "--db \"{D}\" and --mq \"{Q}\" collide: a save of --db writes \"{Q}\""},
        {"x.tmp", "x", nullptr, "--db \"{D}\" and --mq \"{Q}\" collide: a save of --mq writes \"{D}\""},
        {"x", "y", "x", "--db \"{D}\" and --lockfile \"{L}\" name the same file"},
        {"x", "y", "y.tmp", "--mq \"{Q}\" and --lockfile \"{L}\" collide: a save of --mq writes \"{L}\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.collision);
        WorkFolder folder;
        folder.placeDatabase(folder.file(row.database));
        folder.placeMessageQueue(folder.file(row.messageQueue));
        std::vector<std::string> arguments{"--jivora", "ui", "--pexal", "modem"};
        std::string expected = row.collision;
        const auto put = [&](const std::string& mark, const std::string& path) {
            for (size_t at; (at = expected.find(mark)) != std::string::npos;)
                expected.replace(at, mark.size(), path);
        };
        if (row.lockFile != nullptr) {
            arguments.insert(arguments.end(), {"--lockfile", folder.file(row.lockFile)});
            put("{L}", folder.file(row.lockFile));
        }
        put("{D}", folder.database());
        put("{Q}", folder.messageQueue());
        const Ending run = runToEnd(folder, someId, arguments);
        EXPECT_EQ(ExitStatus::exited(1), run.status);
        EXPECT_EQ("qrvd terminated abnormal: " + expected + " !!!", run.err);
        EXPECT_FALSE(folder.databaseBytes().has_value()) << "nothing written";
    }
}

Ending refusedAt(WorkFolder& folder, const std::string& path, int errorNumber,
                 const daemon_harness::Program& program = daemon_harness::programUnderTest())
{
    const Ending run = runToEnd(folder, someId, {"--jivora", "ui", "--pexal", "modem"}, program);
    EXPECT_EQ(ExitStatus::exited(1), run.status) << "0 would be the caller's end after detaching";
    EXPECT_EQ("qrvd terminated abnormal: cannot save at \"" + path + "\": " + std::strerror(errorNumber) + " !!!",
              run.err);
    return run;
}

// Every save removes its temporary file first: one it cannot remove fails
// every save of that file.
TEST(CommandLineTest, AnImmutableTemporaryFileEndsTheStart)
{
    for (std::string (WorkFolder::*path)() const : {&WorkFolder::database, &WorkFolder::messageQueue}) {
        WorkFolder folder;
        const std::string temporary = (folder.*path)() + ".tmp";
        SCOPED_TRACE(temporary);
        daemon_harness::writeFileBytes(temporary, "left by a crash");
        const testing_files::FileFlags immutable(temporary, FS_IMMUTABLE_FL);
        if (!immutable.isSet())
            GTEST_SKIP() << "chattr +i needs root and a file system with file flags";
        refusedAt(folder, temporary, EPERM);
    }
}

// In a sticky folder only a file's owner, the folder's owner or a process
// with CAP_FOWNER may remove or replace a file: the unit runs qrvd as root
// without capabilities.
TEST(CommandLineTest, AnotherUsersFileInAStickyFolderEndsTheStartOfAQrvdWithoutCapFowner)
{
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs setpriv, to start qrvd without CAP_FOWNER";
    daemon_harness::Program withoutFowner = daemon_harness::programUnderTest();
    withoutFowner.emulator.insert(withoutFowner.emulator.begin(),
                                  {"/usr/bin/setpriv", "--bounding-set=-fowner", "--"});
    constexpr uid_t nobody = 65534;
    const struct {
        const char* what;
        const char* file;
    } rows[] = {
        {"another user's temporary file", "database.tmp"},
        {"another user's database", "database"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WorkFolder folder;
        const std::string sticky = folder.file("data");
        std::filesystem::create_directory(sticky);
        ASSERT_EQ(0, ::chmod(sticky.c_str(), 01777));
        // Only root, in the machine's user namespace, gives files away.
        if (::chown(sticky.c_str(), nobody, nobody) != 0)
            GTEST_SKIP() << "needs root to give the files to another user";
        folder.placeDatabase(sticky + "/database");
        folder.placeMessageQueue(sticky + "/message-queue");
        const std::string planted = sticky + "/" + row.file;
        daemon_harness::writeFileBytes(planted, "QRVDB-1\x04");
        ASSERT_EQ(0, ::chown(planted.c_str(), nobody, nobody));
        refusedAt(folder, planted, EPERM, withoutFowner);
        EXPECT_TRUE(daemon_harness::isRegularFile(planted));
    }
}

// A save writes the new copies of both files before it renames either: the
// two files and both copies need room together, where a trial of each file
// alone passes.
TEST(CommandLineTest, AFileSystemWithoutRoomForBothFilesAndACopyEndsTheStart)
{
    const struct {
        const char* what;
        const char* options;
        // Written to the database before the start, at this size.
        size_t databaseBytes;
    } rows[] = {
        // Its root folder takes one: two free, each file takes one, each
        // copy one more.
        {"two free inodes", "mode=0755,nr_inodes=3", 0},
        // Four pages of which the database takes three: its copy finds one.
        {"a copy's room short", "mode=0755,size=16k", 3 * 4096},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WorkFolder folder;
        const std::string data = folder.file("data");
        std::filesystem::create_directory(data);
        const daemon_e2e::MemoryFolder memory(data, row.options);
        folder.placeDatabase(data + "/database");
        folder.placeMessageQueue(data + "/message-queue");
        if (row.databaseBytes != 0)
            daemon_harness::writeFileBytes(folder.database(), std::string(row.databaseBytes, 'q'));
        refusedAt(folder, folder.database(), ENOSPC);
        EXPECT_EQ(std::vector<std::string>{}, [&] {
            std::vector<std::string> trials;
            for (const auto& entry : std::filesystem::directory_iterator(data))
                if (entry.path().filename() != "database")
                    trials.push_back(entry.path().filename().string());
            return trials;
        }()) << "the trial files are gone";
    }
}

} // namespace
