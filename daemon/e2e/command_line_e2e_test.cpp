// What the command line and the first checks make of a start, before any
// link is opened.

#include "testing/daemon_harness/daemon_process.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using daemon_harness::DaemonProcess;
using daemon_harness::DeviceIdFile;
using daemon_harness::ExitStatus;
using ::testing::HasSubstr;

constexpr std::chrono::milliseconds exitTimeout{20000};
const DeviceIdFile someId = DeviceIdFile::withContent("QRV-7002");

struct Ending {
    ExitStatus status;
    std::string out;
    std::string err;
};

// The harness adds --db and --mq of the work folder.
Ending runToEnd(const DeviceIdFile& id, const std::vector<std::string>& arguments)
{
    daemon_harness::WorkFolder folder;
    DaemonProcess process(folder, daemon_harness::programUnderTest(), id, arguments);
    const auto status = process.waitForExit(exitTimeout);
    if (!status)
        throw std::runtime_error("qrvd did not end by itself");
    return Ending{*status, process.stdoutText(), process.stderrText()};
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

} // namespace
