/*
 * Tests FileLock from a forked child, because lockf locks belong to a process and a second try by
 * the owner would never be refused. It covers refusal while the lock is held, a throw on a closed
 * channel, and release after writes have moved the position.
 */
#include "runtime/file_lock.h"

#include "runtime/exceptions.h"
#include "runtime/file_channel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// What another process gets when it tries the lock: 0 when it got it, else
// the errno of the failure.
int tryLockInAnotherProcess(const std::string& path)
{
    const pid_t child = fork();
    // The child exits with 0 when it gets the lock, with the OS error code when it does not, and
    // with 255 for any other exception; _exit keeps the test framework's exit handlers from
    // running in the child.
    if (child == 0) {
        int result = 0;
        try {
            io::FileChannel file(path, O_RDWR, 0);
            io::FileLock lock(file, 0, true);
        } catch (const AOSException& e) {
            result = e.code();
        } catch (...) {
            result = 255;
        }
        _exit(result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(mkdtemp(directory), nullptr); }
    void TearDown() override
    {
        ::unlink(path().c_str());
        ::rmdir(directory);
    }
    char directory[32] = "/tmp/file_lock_test_XXXXXX";
    std::string path() const { return std::string(directory) + "/lock"; }
};

} // namespace

TEST_F(FileLockTest, HeldLockIsRefusedToAnotherProcessUntilReleased)
{
    io::FileChannel file(path(), O_RDWR | O_CREAT, 0604);
    {
        io::FileLock lock(file, 0, true);
        const int refused = tryLockInAnotherProcess(path());
        // A held lockf lock is refused with EACCES or EAGAIN, so both count as a refusal.
        EXPECT_TRUE(refused == EACCES || refused == EAGAIN) << refused;
    }
    EXPECT_EQ(tryLockInAnotherProcess(path()), 0);
}

TEST_F(FileLockTest, LockOnAClosedChannelThrows)
{
    io::FileChannel file(path(), O_RDWR | O_CREAT, 0604);
    file.close();
    try {
        io::FileLock lock(file, 0, false);
        FAIL() << "no exception";
    } catch (const AOSException& e) {
        EXPECT_EQ(e.code(), EBADF);
    }
}

// The lock file's owner writes the process id after locking, which moves the
// position that lockf counts from.
TEST_F(FileLockTest, TheWholeLockGoesWhateverThePositionHasMovedTo)
{
    io::FileChannel file(path(), O_RDWR | O_CREAT, 0604);
    {
        io::FileLock lock(file, 0, true);
        // The position is now 5, so an unlock counted from there would leave bytes 0 to 4 locked
        // and the child would be refused.
        ASSERT_EQ(file.write("4242\n", 5), 5);
    }
    EXPECT_EQ(tryLockInAnotherProcess(path()), 0) << "the file is still locked while its descriptor is open";
    // A valid channel shows that the fcntl unlock worked, rather than the fallback that closes the
    // channel.
    EXPECT_TRUE(file.isValid());
}
