/*
 * Tests the folder lock on real folders under a fresh temporary directory: each folder locked
 * once, a second lock refused while the first lives, the lock kept by a forked child, and a folder
 * that cannot be opened refused.
 */
#include "daemon/data_files/data_folder_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace application {
namespace {

class DataFolderLockTest : public ::testing::Test {
protected:
    DataFolderLockTest()
    {
        char pattern[] = "/tmp/qrvd-folder-lock-test-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        std::filesystem::create_directory(file("a"));
        std::filesystem::create_directory(file("b"));
    }
    ~DataFolderLockTest() override { std::filesystem::remove_all(folder_); }

    std::string file(const std::string& name) const { return folder_ + "/" + name; }

    // Takes and at once drops a lock on paths; returns the thrown message, or empty when every
    // folder was locked.
    static std::string refusal(const std::vector<std::string>& paths)
    {
        try {
            DataFolderLock lock(paths);
        } catch (const std::runtime_error& failure) {
            return failure.what();
        }
        return "";
    }

    std::string folder_;
};

// The lock is the open folder's: a second lock of the same folder, even in
// this process, is refused while the first lives, and taken once it went.
TEST_F(DataFolderLockTest, EachFolderOnceAndASecondLockOfEitherIsRefusedWhileTheFirstLives)
{
    // Both paths in a share one lock. A later open of a or b in this process gets a new open file
    // description, which flock refuses.
    auto first = std::make_unique<DataFolderLock>(
        std::vector<std::string>{file("a/database"), file("a/queue"), file("b/queue")});
    EXPECT_EQ("data folder \"" + file("a") + "\" of \"" + file("a/x") + "\" is locked by another qrvd",
              refusal({file("a/x")}));
    EXPECT_EQ("data folder \"" + file("b") + "\" of \"" + file("b/y") + "\" is locked by another qrvd",
              refusal({file("b/y")}));
    first.reset();
    EXPECT_EQ("", refusal({file("a/x"), file("b/y")}));
}

// As daemon(3) forks and the caller ends: the child keeps the lock.
TEST_F(DataFolderLockTest, AForkedChildHoldsTheLockAfterTheParentLetsGo)
{
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    auto lock = std::make_unique<DataFolderLock>(std::vector<std::string>{file("a/database")});
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    // The child closed its own write end, so this read sees end of file once the parent closes the
    // other one.
    if (child == 0) {
        ::close(ends[1]);
        char byte;
        // Until the parent closes its end.
        while (::read(ends[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ends[0]);
    // The child's copy of the descriptor shares the locked open file description, so closing the
    // parent's copy keeps the lock.
    lock.reset();
    EXPECT_NE("", refusal({file("a/x")})) << "held by the child";
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_EQ("", refusal({file("a/x")})) << "gone with the child";
}

TEST_F(DataFolderLockTest, AFolderThatCannotBeOpenedIsAPathNoSaveCanWrite)
{
    EXPECT_EQ("cannot save at \"" + file("none/x") + "\": " + std::strerror(ENOENT), refusal({file("none/x")}));
}

} // namespace
} // namespace application
