/*
 * Tests the lock file steps against real files in a fresh temporary folder per test: the process
 * id written over a longer old text, the file and mode the check before detaching leaves behind,
 * and the error text for each way the path can be unusable. A forked child takes the lock with
 * lockf, so that the lock is held by a process other than the one under test. After each use the
 * child is killed and reaped. Teardown removes the lock path, a side file named target, and the
 * folder.
 */
#include "daemon/lock_file.h"

#include "runtime/exceptions.h"
#include "runtime/file_channel.h"
#include "runtime/file_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace application {
namespace {

class LockFileTest : public ::testing::Test {
protected:
    LockFileTest()
    {
        // mkdtemp replaces the trailing X's in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/qrvd-lock-test-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        path_ = folder_ + "/lock";
    }
    // Both files go before the folder, since rmdir removes only an empty folder.
    ~LockFileTest() override
    {
        ::unlink(path_.c_str());
        ::unlink(target().c_str());
        ::rmdir(folder_.c_str());
    }

    std::string target() const { return folder_ + "/target"; }

    std::string content() const
    {
        // A missing file reads as an empty string: the failed stream yields no characters.
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A process that holds the lock on the file until release.
    pid_t holdLockInAnotherProcess() const
    {
        // The pipe makes the parent wait until the child has tried the lock, so no case runs
        // before the lock is held.
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe");
        const pid_t holder = ::fork();
        if (holder == 0) {
            // The child opens its own descriptor at offset 0, so lockf with length 0 covers the
            // whole file. F_TLOCK fails at once rather than waiting.
            const int descriptor = ::open(path_.c_str(), O_RDWR);
            const char done = ::lockf(descriptor, F_TLOCK, 0) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &done, 1);
            ::pause();
            ::_exit(0);
        }
        char done = 0;
        // A failed fork, a short read or an 'n' all count as not locked.
        const bool locked = holder != -1 && ::read(ready[0], &done, 1) == 1 && done == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
        if (!locked) {
            // A child that started but did not lock is still killed and reaped before the throw.
            if (holder > 0)
                release(holder);
            throw std::runtime_error("the other process did not get the lock");
        }
        return holder;
    }

    // SIGKILL ends the child's pause. waitpid returns once the child has exited, and the lock ends
    // with it.
    static void release(pid_t holder)
    {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    }

    std::string folder_;
    std::string path_;
};

TEST_F(LockFileTest, TheProcessIdReplacesALongerOldText)
{
    // Ten bytes left by an earlier daemon. Writing "42\n" without truncating first would leave
    // "456789\n" behind it.
    std::ofstream(path_) << "123456789\n";
    io::FileChannel file;
    openLockFile(file, path_);
    writeProcessId(file, path_, 42);
    EXPECT_EQ("42\n", content());
}

// The check runs under the caller's umask, before the daemon clears it: the
// file it leaves must be the one the daemon would have made.
TEST_F(LockFileTest, TheCheckCreatesAMissingFileWithTheDaemonsModeAndKeepsAnExistingOnesText)
{
    // Under umask 077, a plain creation with 0604 would become 0600, so the checked mode shows
    // that creation ignores the umask.
    const mode_t callers = ::umask(077);
    checkLockFileTakeable(path_);
    ::umask(callers);
    struct stat status {};
    ASSERT_EQ(0, ::stat(path_.c_str(), &status));
    EXPECT_EQ(0604u, status.st_mode & 07777);
    // Created but never written: the check leaves a new file empty.
    EXPECT_EQ("", content());

    std::ofstream(path_) << "4242\n";
    checkLockFileTakeable(path_);
    EXPECT_EQ("4242\n", content());
}

// Whatever keeps the daemon from its lock file, the text names the file, and
// a file of another process is neither emptied nor followed.
TEST_F(LockFileTest, EveryFailureNamesTheLockFile)
{
    // The symbolic link row points here, and the final check shows this text was neither truncated
    // nor replaced.
    std::ofstream(target()) << "precious\n";
    const std::string inMissingFolder = folder_ + "/none/lock";
    pid_t holder = -1;
    const struct {
        const char* what;
        std::function<std::string()> prepare; // the path to take
        // More than one number where either may come, as lockf may report EACCES or EAGAIN for a
        // lock held elsewhere.
        std::vector<int> errorNumbers;         // none: not a regular file
    } rows[] = {
        {"a missing folder", [&] { return inMissingFolder; }, {ENOENT}},
        {"a folder at the path",
         [&] {
             ::mkdir(path_.c_str(), 0700);
             return path_;
         },
         {EISDIR}},
        {"a symbolic link",
         [&] {
             ::symlink(target().c_str(), path_.c_str());
             return path_;
         },
         {}},
        {"a fifo",
         [&] {
             ::mkfifo(path_.c_str(), 0600);
             return path_;
         },
         {}},
        {"a lock held by another process",
         [&] {
             std::ofstream(path_) << "4242\n";
             holder = holdLockInAnotherProcess();
             return path_;
         },
         {EACCES, EAGAIN}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = row.prepare();
        std::vector<std::string> expected;
        for (int errorNumber : row.errorNumbers)
            expected.push_back("cannot lock at \"" + path + "\": " + std::strerror(errorNumber));
        if (expected.empty())
            expected.push_back("cannot lock at \"" + path + "\": not a regular file");
        // Turns a runtime_error into its text, so that a missing throw shows as a mismatch instead
        // of passing.
        const auto failureOf = [](const std::function<void()>& step) -> std::string {
            try {
                step();
            } catch (const std::runtime_error& e) {
                return e.what();
            }
            return "no failure";
        };
        EXPECT_THAT(failureOf([&] { checkLockFileTakeable(path); }), ::testing::AnyOfArray(expected));
        EXPECT_THAT(failureOf([&] {
                        io::FileChannel file;
                        openLockFile(file, path);
                        const io::FileLock lock = lockLockFile(file, path);
                    }),
                    ::testing::AnyOfArray(expected));
        // Only the held-lock row sets holder. The running daemon's text must stay, and once the
        // holder is gone the same file must be takeable.
        if (holder > 0) {
            EXPECT_EQ("4242\n", content()) << "the running daemon's process id stays";
            release(holder);
            holder = -1;
            EXPECT_NO_THROW(checkLockFileTakeable(path));
        }
        ::rmdir(path_.c_str());
        ::unlink(path_.c_str());
    }
    std::ifstream in(target());
    EXPECT_EQ("precious\n", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}
} // namespace
} // namespace application
