#include "daemon/lock_file.h"

#include "runtime/exceptions.h"
#include "runtime/file_channel.h"
#include "runtime/file_lock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace application {
namespace {

class LockFileTest : public ::testing::Test {
protected:
    LockFileTest()
    {
        char pattern[] = "/tmp/qrvd-lock-test-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        path_ = folder_ + "/lock";
    }
    ~LockFileTest() override
    {
        ::unlink(path_.c_str());
        ::unlink(target().c_str());
        ::rmdir(folder_.c_str());
    }

    std::string target() const { return folder_ + "/target"; }

    std::string content() const
    {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A process that holds the lock on the file until release.
    pid_t holdLockInAnotherProcess() const
    {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe");
        const pid_t holder = ::fork();
        if (holder == 0) {
            const int descriptor = ::open(path_.c_str(), O_RDWR);
            const char done = ::lockf(descriptor, F_TLOCK, 0) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &done, 1);
            ::pause();
            ::_exit(0);
        }
        char done = 0;
        const bool locked = holder != -1 && ::read(ready[0], &done, 1) == 1 && done == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
        if (!locked) {
            if (holder > 0)
                release(holder);
            throw std::runtime_error("the other process did not get the lock");
        }
        return holder;
    }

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
    std::ofstream(path_) << "123456789\n";
    io::FileChannel file;
    openLockFile(file, path_);
    writeProcessId(file, 42);
    EXPECT_EQ("42\n", content());
}

TEST_F(LockFileTest, ALinkOrAFifoAtThePathIsNeitherCheckedNorOpened)
{
    std::ofstream(target()) << "precious\n";
    const auto planted = [this](bool link) {
        return link ? ::symlink(target().c_str(), path_.c_str()) : ::mkfifo(path_.c_str(), 0600);
    };
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "link" : "fifo");
        ASSERT_EQ(0, planted(link));
        const std::string expected = "not a regular file: " + path_;
        try {
            checkLockFileFree(path_);
            ADD_FAILURE() << "checked";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(expected, e.what());
        }
        io::FileChannel file;
        try {
            openLockFile(file, path_);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(expected, e.what());
        }
        ::unlink(path_.c_str());
    }
    std::ifstream in(target());
    EXPECT_EQ("precious\n", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST_F(LockFileTest, AFileNobodyLocksIsFreeAndAMissingOneToo)
{
    EXPECT_NO_THROW(checkLockFileFree(path_));
    std::ofstream(path_) << "1\n";
    EXPECT_NO_THROW(checkLockFileFree(path_));
}

TEST_F(LockFileTest, AFileLockedByAnotherProcessIsNotFree)
{
    std::ofstream(path_) << "1\n";
    const pid_t holder = holdLockInAnotherProcess();
    EXPECT_THROW(checkLockFileFree(path_), AOSException);
    release(holder);
    EXPECT_NO_THROW(checkLockFileFree(path_));
}

// The lock can only be tried on an open file: opening must leave the running
// daemon's process id in place for the one that is refused.
TEST_F(LockFileTest, OpeningAFileLockedByAnotherProcessKeepsItsProcessId)
{
    std::ofstream(path_) << "4242\n";
    const pid_t holder = holdLockInAnotherProcess();
    io::FileChannel file;
    openLockFile(file, path_);
    EXPECT_THROW(io::FileLock(file, 0, true), AOSException);
    EXPECT_EQ("4242\n", content());
    release(holder);
}
} // namespace
} // namespace application
