/*
 * Tests FileChannel on files in a fresh temporary directory that SetUp creates with mkdtemp and
 * TearDown empties and removes. The cases cover writing, syncing and reading back, reopening a
 * channel that is already open, and the error codes of failed opens, syncs and unlinks. They also
 * cover openRegular's refusal of FIFOs, directories, devices and, with O_NOFOLLOW, symbolic links.
 */
#include "runtime/file_channel.h"

#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace {

class FileChannelTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so directory holds the real path afterwards.
    void SetUp() override { ASSERT_NE(mkdtemp(directory), nullptr); }
    void TearDown() override
    {
        // Removes every name a test may create and ignores failures for names it did not create,
        // because rmdir needs an empty directory.
        for (const char* name : {"a", "b", "fifo", "link"})
            ::unlink(path(name).c_str());
        ::rmdir(path("folder").c_str());
        ::rmdir(directory);
    }
    std::string path(const char* name) const { return std::string(directory) + "/" + name; }

    char directory[32] = "/tmp/file_channel_test_XXXXXX";
};

// Returns the code of an AOSException thrown by action, or 0 when nothing is thrown.
int errorOf(void (*action)(const std::string&), const std::string& path)
{
    try {
        action(path);
    } catch (const AOSException& e) {
        return e.code();
    }
    return 0;
}

} // namespace

TEST_F(FileChannelTest, WritesSyncsAndReadsBackWithTheGivenMode)
{
    {
        io::FileChannel file(path("a"), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
        EXPECT_EQ(file.write("hello", 5), 5);
        file.sync(true);
        file.sync(false);
    }
    struct stat info;
    ASSERT_EQ(stat(path("a").c_str(), &info), 0);
    // Compares only the permission bits, since st_mode also holds the file type.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    io::FileChannel file(path("a"), O_RDONLY | O_NOCTTY, 0);
    char bytes[8];
    EXPECT_EQ(file.read(bytes, sizeof bytes), 5);
    EXPECT_EQ(std::string(bytes, 5), "hello");
    // The second read, at end of file, returns 0.
    EXPECT_EQ(file.read(bytes, sizeof bytes), 0);
}

TEST_F(FileChannelTest, OpeningAgainClosesThePreviousFile)
{
    io::FileChannel file(path("a"), O_WRONLY | O_CREAT, 0600);
    const int first = file.descriptor();
    // Set by hand to check that open clears it.
    file.selected = true;
    file.open(path("b"), O_WRONLY | O_CREAT, 0600);
    EXPECT_FALSE(file.selected);
    EXPECT_TRUE(file.isValid());
    EXPECT_EQ(file.write("b", 1), 1);
    struct stat info;
    ASSERT_EQ(stat(path("b").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 1);
    // Either the number was reused, which needs the first one closed, or the
    // first one must be closed now.
    if (file.descriptor() != first) {
        EXPECT_EQ(fcntl(first, F_GETFD), -1);
    }
}

TEST_F(FileChannelTest, FailedOpenThrowsAndLeavesTheChannelClosed)
{
    // The channel exists only for its constructor, which throws ENOENT for a missing path.
    EXPECT_EQ(errorOf([](const std::string& p) { io::FileChannel(p, O_RDONLY, 0); }, path("missing")), ENOENT);

    io::FileChannel file(path("a"), O_WRONLY | O_CREAT, 0600);
    EXPECT_THROW(file.open(path("missing"), O_RDONLY, 0), AOSException);
    // After a failed reopen the previous file is not kept either.
    EXPECT_FALSE(file.isValid());
}

TEST_F(FileChannelTest, UnlinkRemovesTheFileAndReportsAMissingOne)
{
    { io::FileChannel file(path("a"), O_WRONLY | O_CREAT, 0600); }
    io::FileChannel::unlink(path("a"));
    EXPECT_NE(access(path("a").c_str(), F_OK), 0);
    // A second unlink of the same path reports ENOENT.
    EXPECT_EQ(errorOf(io::FileChannel::unlink, path("a")), ENOENT);
}

TEST_F(FileChannelTest, SyncOfAClosedFileThrows)
{
    io::FileChannel file(path("a"), O_WRONLY | O_CREAT, 0600);
    file.close();
    // Both kinds of sync report EBADF on a closed channel.
    for (bool full : {true, false}) {
        try {
            file.sync(full);
            ADD_FAILURE() << "no exception";
        } catch (const AOSException& e) {
            EXPECT_EQ(e.code(), EBADF);
        }
    }
}

TEST_F(FileChannelTest, OpenRegularRefusesWhatIsNoRegularFileWithoutWaiting)
{
    { io::FileChannel file(path("a"), O_WRONLY | O_CREAT, 0600); }
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("a").c_str(), path("link").c_str()), 0);
    // A FIFO without a writer would hold a plain open for good.
    const struct {
        std::string path;
        int flags;
    } refused[] = {
        {path("fifo"), O_RDONLY},
        {path("fifo"), O_RDWR | O_CREAT},
        {path("folder"), O_RDONLY},
        {"/dev/null", O_RDONLY},
        {path("link"), O_RDONLY | O_NOFOLLOW},
        {path("link"), O_RDWR | O_CREAT | O_NOFOLLOW},
    };
    // Every entry should be refused with the same message and leave the channel closed. O_CREAT
    // changes nothing, because the FIFO and the link already exist; /dev/null stands for a device.
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.path);
        io::FileChannel file;
        try {
            file.openRegular(entry.path, entry.flags | O_NOCTTY, 0600);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "not a regular file: " + entry.path);
        }
        EXPECT_FALSE(file.isValid());
    }
}

TEST_F(FileChannelTest, OpenRegularGivesABlockingChannelUnlessAskedOtherwise)
{
    { io::FileChannel file(path("a"), O_WRONLY | O_CREAT, 0600); }
    ASSERT_EQ(symlink(path("a").c_str(), path("link").c_str()), 0);
    io::FileChannel file;
    // Without O_NOFOLLOW the link is followed to the regular file a, and the channel ends up
    // blocking.
    file.openRegular(path("link"), O_RDONLY | O_NOCTTY, 0);
    EXPECT_EQ(fcntl(file.descriptor(), F_GETFL) & O_NONBLOCK, 0) << "a link is followed without O_NOFOLLOW";
    // Reopening with O_NONBLOCK asked for keeps the flag set.
    file.openRegular(path("b"), O_RDWR | O_CREAT | O_NONBLOCK, 0600);
    EXPECT_NE(fcntl(file.descriptor(), F_GETFL) & O_NONBLOCK, 0);
    // A missing path reports the open's own ENOENT, not the not-a-regular-file message.
    EXPECT_EQ(errorOf([](const std::string& p) { io::FileChannel().openRegular(p, O_RDONLY, 0); }, path("missing")),
              ENOENT);
}
