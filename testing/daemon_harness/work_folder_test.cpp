/*
 * Checks WorkFolder over its lifetime: what exists inside it while it lives, how QRMP_RUNTIME_DIR
 * is set and then restored, when the folder is kept after the test, and that the file helpers
 * return bytes unchanged and tell a missing file from one that cannot be read.
 */
#include "testing/daemon_harness/work_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

using namespace daemon_harness;

namespace {

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace

TEST(WorkFolder, IsAPrivateFolderWithItsRuntimeFolderAndClockForItsLifetime)
{
    ::setenv("QRMP_RUNTIME_DIR", "/elsewhere", 1);
    ::unsetenv(WorkFolder::keepVariable);
    // A known earlier runtime value and an unset keep variable make both the restore and the
    // removal observable.
    std::string path;
    {
        WorkFolder folder;
        path = folder.path();
        EXPECT_EQ(path.rfind("/tmp/", 0), 0u);
        // Data and lock paths lie directly in the folder, but none is created yet.
        for (const std::string& file : {folder.database(), folder.messageQueue(), folder.lockFile()}) {
            EXPECT_EQ(std::filesystem::path(file).parent_path(), path);
            EXPECT_FALSE(exists(file)) << file;
        }
        struct stat status {};
        ASSERT_EQ(::stat(folder.runtimeDir().c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        // Exactly 0700, whatever the umask.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_STREQ(std::getenv("QRMP_RUNTIME_DIR"), folder.runtimeDir().c_str());
        // No offset yet, and the clocks not held.
        EXPECT_EQ(readFileBytes(folder.clock().path()), std::vector<uint8_t>(9, 0));
        EXPECT_EQ(folder.newRunName(), "run1");
        EXPECT_EQ(folder.newRunName(), "run2");
        // A file left inside makes the removal have to delete a non-empty folder.
        writeFileBytes(folder.database(), "left behind");
    }
    EXPECT_FALSE(exists(path));
    EXPECT_STREQ(std::getenv("QRMP_RUNTIME_DIR"), "/elsewhere");
    ::unsetenv("QRMP_RUNTIME_DIR");
}

TEST(WorkFolder, IsKeptWhenAskedOrWhenTheEnvironmentSaysSo)
{
    struct Case {
        bool keep;
        const char* variable; // nullptr: unset
        bool kept;
    };
    // The keep argument alone, the variable "1" alone, and the variable set but empty, which does
    // not keep.
    for (const Case& c : {Case{true, nullptr, true}, Case{false, "1", true}, Case{false, "", false}}) {
        if (c.variable)
            ::setenv(WorkFolder::keepVariable, c.variable, 1);
        else
            ::unsetenv(WorkFolder::keepVariable);
        std::string path;
        {
            WorkFolder folder(c.keep);
            path = folder.path();
        }
        EXPECT_EQ(exists(path), c.kept) << "keep " << c.keep << ", variable " << (c.variable ? c.variable : "unset");
        // Kept folders are removed here so the test leaves nothing under /tmp.
        std::filesystem::remove_all(path);
    }
    ::unsetenv(WorkFolder::keepVariable);
}

TEST(WorkFolder, ReadsFilesByteForByteAndTellsAMissingOneApart)
{
    WorkFolder folder;
    // A missing file is nullopt as bytes and an empty text as text.
    EXPECT_EQ(folder.databaseBytes(), std::nullopt);
    EXPECT_EQ(readFileText(folder.file("absent")), "");

    // Bytes that a signed char would turn negative must come back unchanged.
    writeFileBytes(folder.messageQueue(), std::string("\x00\x7f\x80\xff", 4));
    EXPECT_EQ(folder.messageQueueBytes(), (std::vector<uint8_t>{0x00, 0x7f, 0x80, 0xff}));

    // A folder opens but cannot be read, so this throws instead of giving nullopt.
    EXPECT_THROW(readFileBytes(folder.runtimeDir()), std::system_error);
}
