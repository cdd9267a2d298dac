#include "daemon/lock_file.h"

#include "runtime/exceptions.h"
#include "runtime/file_channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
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
        ::rmdir(folder_.c_str());
    }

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
    io::FileChannel file(path_, O_RDWR | O_CREAT, 0604);
    writeProcessId(file, 42);
    EXPECT_EQ("42\n", content());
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
