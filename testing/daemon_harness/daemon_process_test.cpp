/*
 * Starts the program under test through DaemonProcess, one work folder per test, and checks what
 * reaches it and what it leaves behind. The checks cover the device id file, an untouched host
 * /mnt, arguments and environment word for word, exit status and standard error, and signals and
 * clock moves. They also cover timeouts and stop, the detached daemon found through the lock file,
 * and no process left after destruction. Most checks poll the captured standard output, where the
 * program reports what it saw line by line.
 */
#include "testing/daemon_harness/daemon_process.h"

#include "testing/daemon_harness/polling.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>

using namespace daemon_harness;
using namespace std::chrono_literals;

namespace {

// Long enough for a start under qemu or the sanitizers; only a failing test
// waits this long.
constexpr auto patience = 20s;

// What can be seen of the host's /mnt without entering it further: a mount
// or a new entry changes it.
std::string hostMntSnapshot()
{
    // Device, inode and modification time change when something is mounted on /mnt or an entry is
    // added or removed there.
    struct stat status {};
    if (::stat("/mnt", &status) != 0)
        return "no /mnt";
    std::ostringstream out;
    out << status.st_dev << ' ' << status.st_ino << ' ' << status.st_mtim.tv_sec << '.' << status.st_mtim.tv_nsec;
    std::vector<std::string> names;
    if (DIR* folder = ::opendir("/mnt")) {
        while (const dirent* entry = ::readdir(folder))
            names.push_back(entry->d_name);
        ::closedir(folder);
    }
    // readdir's order is unspecified, so names are sorted to make two snapshots comparable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        out << ' ' << name;
    // Also records whether the id path exists on the host, so a file left there changes the
    // snapshot.
    out << (::access("/mnt/flash/sysfile/id", F_OK) == 0 ? " id present" : " no id");
    return out.str();
}

// Gone, or ended and waiting for a parent that never reaps it.
bool hasEnded(pid_t pid)
{
    const std::string stat = readFileText("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may itself contain ") ", so the last one is taken; the state
    // letter follows it, and Z marks a zombie.
    const size_t end = stat.rfind(") ");
    return stat.empty() || (end != std::string::npos && stat.compare(end + 2, 1, "Z") == 0);
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line.substr(prefix.size()));
    }
    return found;
}

class DaemonProcessTest : public ::testing::Test {
protected:
    // The default "TEST01\n" is 7 bytes, which the argument test expects as "id 7 bytes".
    std::unique_ptr<DaemonProcess> start(const std::vector<std::string>& arguments,
                                         const DeviceIdFile& id = DeviceIdFile::withContent("TEST01\n"))
    {
        return std::make_unique<DaemonProcess>(folder, programUnderTest(), id, arguments);
    }

    static bool printed(const DaemonProcess& process, const std::string& line)
    {
        // The newline is part of the match, so a line still being written is not taken for a whole
        // one.
        return waitUntil([&] { return process.stdoutText().find(line + "\n") != std::string::npos; }, patience);
    }

    // Every start in a test shares this folder's database, lock file and clock file.
    WorkFolder folder;
};

TEST_F(DaemonProcessTest, IdentifierFileIsWhatTheTestAsksForAndTheHostMntStaysAsItWas)
{
    struct Case {
        const char* name;
        DeviceIdFile id;
        const char* report;
    };
    const Case cases[] = {
        {"text with newline", DeviceIdFile::withContent("A1B2C3\n"), "id 7 bytes"},
        {"bytes", DeviceIdFile::withContent(std::string("\x00\xff q", 4)), "id 4 bytes"},
        {"empty", DeviceIdFile::withContent(""), "id 0 bytes"},
        {"missing", DeviceIdFile::missing(), "id open failed: No such file or directory"},
        {"unreadable", DeviceIdFile::unreadable(), "id read failed: Is a directory"},
    };
    const std::string hostBefore = hostMntSnapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto process = start({"--exit", "0"}, c.id);
        ASSERT_EQ(process->waitForExit(patience), ExitStatus::exited(0)) << process->stderrText();
        // substr(3) drops the "id " that linesStartingWith also strips, so each case must print
        // exactly one id line.
        EXPECT_EQ(linesStartingWith(process->stdoutText(), "id "),
                  std::vector<std::string>{std::string(c.report).substr(3)});
        // The stand-in copies what it read into the database file.
        EXPECT_EQ(folder.databaseBytes(), std::vector<uint8_t>(c.id.content.begin(), c.id.content.end()));
        EXPECT_EQ(hostMntSnapshot(), hostBefore);
    }
}

TEST_F(DaemonProcessTest, ArgumentsAndEnvironmentReachTheProgramUnchanged)
{
    // Shell syntax in test data must stay plain text.
    const std::vector<std::string> arguments{"--nodetach", "--jivora", "ui; touch injected",
                                             "--pexal",    "$(touch injected) 'q\" *", "--logfile",
                                             "",           "--exit",                   "0"};
    ::setenv(clockFileVariable, "/elsewhere", 1); // the folder's file wins
    // childEnvironment copies the environment during construction, so unsetting the variable right
    // after affects no later start.
    auto process = start(arguments);
    ::unsetenv(clockFileVariable);
    ASSERT_EQ(process->waitForExit(patience), ExitStatus::exited(0)) << process->stderrText();

    std::vector<std::string> words{"--db", folder.database(), "--mq", folder.messageQueue()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::string expected;
    // The whole output is compared, so the program must print each argument numbered from 1, the
    // empty one included, and nothing beyond these lines.
    for (size_t i = 0; i < words.size(); ++i)
        expected += "arg " + std::to_string(i + 1) + ": " + words[i] + "\n";
    expected += "env QRMP_RUNTIME_DIR=" + folder.runtimeDir() + "\n";
    expected += "env QRVD_TEST_CLOCK_FILE=" + folder.clock().path() + "\n";
    expected += "cwd " + folder.path() + "\n";
    expected += "id 7 bytes\n";
    EXPECT_EQ(process->stdoutText(), expected);
    EXPECT_EQ(folder.messageQueueBytes(), (std::vector<uint8_t>{0x00, 0x80, 0xff}));
    // Neither the work folder nor the test's own directory may gain a file named injected, which
    // shows no shell read the words.
    EXPECT_NE(::access(folder.file("injected").c_str(), F_OK), 0);
    EXPECT_NE(::access("injected", F_OK), 0);
}

TEST_F(DaemonProcessTest, ExitStatusAndStandardErrorAreCaptured)
{
    struct Case {
        const char* status;
        ExitStatus expected;
        const char* text;
    };
    for (const Case& c : {Case{"1", ExitStatus::exited(1), "qrvd terminated abnormal: cannot determine device id !!!"},
                          Case{"255", ExitStatus::exited(255), ""}}) {
        auto process = start({"--stderr", c.text, "--exit", c.status});
        EXPECT_EQ(process->waitForExit(patience), c.expected);
        EXPECT_EQ(process->stderrText(), c.text);
        // A second wait with no time left returns the stored status at once.
        EXPECT_EQ(process->waitForExit(0ms), c.expected) << "asked again";
    }
}

TEST_F(DaemonProcessTest, SignalsReachTheProgramAndAdvanceClockMovesItsClocks)
{
    auto process = start({"--nodetach"});
    ASSERT_TRUE(printed(*process, "ready")) << process->stderrText();

    // The second step takes the total past 32 bits.
    const uint64_t steps[] = {90000, 0x100000000};
    uint64_t total = 0;
    for (size_t i = 0; i < 2; ++i) {
        total += steps[i];
        process->advanceClock(steps[i]);
        // Each advanceClock must produce exactly one new "clock " line before the next step.
        ASSERT_TRUE(waitUntil([&] { return linesStartingWith(process->stdoutText(), "clock ").size() == i + 1; },
                              patience));
        const uint64_t seen = std::stoull(linesStartingWith(process->stdoutText(), "clock ").back());
        // The stand-in compares two readings taken one after the other.
        EXPECT_GE(seen, total);
        // Allows 50 ms between the harness's move and the program's reading.
        EXPECT_LE(seen, total + 50);
    }
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<uint8_t>(total >> (8 * i)));
    // Then the hold, which nothing asked for.
    bytes.push_back(0);
    // The file holds the total little-endian in 8 bytes, then 0 for not held.
    EXPECT_EQ(readFileBytes(folder.clock().path()), bytes);

    process->signal(SIGTERM);
    EXPECT_EQ(process->waitForExit(patience), ExitStatus::exited(0));
    EXPECT_TRUE(printed(*process, "terminating"));
    // The child is reaped by now, so signalling again throws instead of hitting a reused pid.
    EXPECT_THROW(process->signal(SIGTERM), std::logic_error);
}

TEST_F(DaemonProcessTest, WaitTimesOutAndStopEndsEvenWhatIgnoresSigterm)
{
    struct Case {
        std::vector<std::string> arguments;
        ExitStatus expected;
    };
    for (const Case& c : {Case{{}, ExitStatus::exited(0)}, Case{{"--ignore-term"}, ExitStatus::killed(SIGKILL)}}) {
        auto process = start(c.arguments);
        ASSERT_TRUE(printed(*process, "ready")) << process->stderrText();
        EXPECT_EQ(process->waitForExit(300ms), std::nullopt);
        // The plain program exits 0 on SIGTERM; with --ignore-term it lasts the 2 s grace and dies
        // of SIGKILL.
        EXPECT_EQ(process->stop(2s), c.expected);
    }
}

TEST_F(DaemonProcessTest, DetachedDaemonIsFoundThroughTheLockFile)
{
    auto process = start({"--detach", "--lockfile", folder.lockFile()});
    // The child itself exits 0 once it has detached; the daemon lives on.
    ASSERT_EQ(process->waitForExit(patience), ExitStatus::exited(0)) << process->stderrText();

    const pid_t detached = process->findDetached(patience);
    EXPECT_NE(detached, process->pid());
    EXPECT_EQ(process->daemonPid(), detached);
    ASSERT_TRUE(printed(*process, "ready"));
    EXPECT_FALSE(process->waitForDetachedExit(200ms));

    process->signal(SIGTERM);
    EXPECT_TRUE(process->waitForDetachedExit(patience));
    EXPECT_TRUE(printed(*process, "terminating"));
    // The marker is gone from the detached pid, so a further signal throws.
    EXPECT_THROW(process->signal(SIGTERM), std::logic_error);
}

TEST_F(DaemonProcessTest, FindDetachedPassesOverPidsOfAnyOtherProcess)
{
    auto otherStart = start({});
    auto process = start({"--lockfile", folder.lockFile()});
    ASSERT_TRUE(printed(*otherStart, "ready")) << otherStart->stderrText();
    ASSERT_TRUE(printed(*process, "ready")) << process->stderrText();
    // With --lockfile but no --detach, the child writes its own pid.
    EXPECT_EQ(readFileText(folder.lockFile()), std::to_string(process->pid()) + "\n");

    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"the child itself", readFileText(folder.lockFile())},
        {"another start in the same folder", std::to_string(otherStart->pid()) + "\n"},
        {"the test program", std::to_string(::getpid()) + "\n"},
        {"no pid", "12x\n"},
    };
    for (const Case& c : cases) {
        // Each case overwrites the lock file with content that names no detached daemon of this
        // start, so findDetached must time out.
        writeFileBytes(folder.lockFile(), c.content);
        EXPECT_THROW(process->findDetached(200ms), std::runtime_error) << c.name;
    }
    // No failed search sets a detached pid, so signals still go to the child.
    EXPECT_EQ(process->daemonPid(), process->pid());
}

TEST_F(DaemonProcessTest, DestructionLeavesNoProcessBehind)
{
    auto plain = start({"--ignore-term"});
    auto detaching = start({"--detach", "--ignore-term", "--lockfile", folder.lockFile()});
    ASSERT_TRUE(printed(*plain, "ready")) << plain->stderrText();
    const pid_t pids[] = {plain->pid(), detaching->findDetached(patience)};
    ASSERT_FALSE(hasEnded(pids[0]));
    ASSERT_FALSE(hasEnded(pids[1]));

    // Destruction alone must end both, the detached one though it is no child of this process.
    plain.reset();
    detaching.reset();
    // hasEnded accepts a zombie, since an orphan may linger until its new parent reaps it.
    for (pid_t pid : pids)
        EXPECT_TRUE(waitUntil([pid] { return hasEnded(pid); }, patience)) << pid;
}

} // namespace
