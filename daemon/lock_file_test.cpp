#include "daemon/lock_file.h"

#include "runtime/exceptions.h"
#include "runtime/file_channel.h"

#include <gtest/gtest.h>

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
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t holder = ::fork();
    ASSERT_NE(-1, holder);
    if (holder == 0) {
        // Holds the lock until killed.
        const int descriptor = ::open(path_.c_str(), O_RDWR);
        const char done = ::lockf(descriptor, F_TLOCK, 0) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &done, 1);
        ::pause();
        ::_exit(0);
    }
    char done = 0;
    ASSERT_EQ(1, ::read(ready[0], &done, 1));
    ASSERT_EQ('y', done);
    EXPECT_THROW(checkLockFileFree(path_), AOSException);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_NO_THROW(checkLockFileFree(path_));
}

} // namespace
} // namespace application
