// What the command line and the first checks make of a start, before any
// link is opened.

#include "daemon/e2e/device_namespace.h"
#include "testing/daemon_harness/daemon_process.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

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
Ending runToEnd(WorkFolder& folder, const DeviceIdFile& id, const std::vector<std::string>& arguments)
{
    DaemonProcess process(folder, daemon_harness::programUnderTest(), id, arguments);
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

} // namespace
