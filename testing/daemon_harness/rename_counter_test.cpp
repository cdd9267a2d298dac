#include "testing/daemon_harness/rename_counter.h"

#include "testing/daemon_harness/work_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace daemon_harness;

namespace {

// A save as the daemon makes one: a temporary file beside, renamed into place.
void save(const WorkFolder& folder, const std::string& name)
{
    const std::string temporary = folder.file(name + ".tmp");
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_NE(file, -1);
    ASSERT_EQ(::write(file, "x", 1), 1);
    ::close(file);
    ASSERT_EQ(std::rename(temporary.c_str(), folder.file(name).c_str()), 0);
}

// A save that fails after creating its temporary file.
void failedSave(const WorkFolder& folder, const std::string& name)
{
    const std::string temporary = folder.file(name + ".tmp");
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_NE(file, -1);
    ::close(file);
    ASSERT_EQ(::unlink(temporary.c_str()), 0);
}

} // namespace

// Saves follow each other faster than the counter is read, many of one file
// alone in a row, as when only the queue file changes: each one counts.
TEST(RenameCounter, CountsEverySaveOfEachFileHoweverManyCameUnread)
{
    WorkFolder folder;
    RenameCounter renames(folder.path());
    RenameCounter creations(folder.path(), RenameCounter::Counted::Creations);
    const struct {
        const char* name;
        int times;
    } runs[] = {{"message-queue", 77}, {"database", 1}, {"message-queue", 3}, {"database", 40}};
    for (const auto& run : runs)
        for (int i = 0; i < run.times; ++i)
            save(folder, run.name);
    for (int i = 0; i < 25; ++i)
        failedSave(folder, "message-queue");

    EXPECT_EQ(80u, renames.count("message-queue"));
    EXPECT_EQ(41u, renames.count("database"));
    EXPECT_EQ(0u, renames.count("message-queue.tmp")) << "a temporary file renamed away is no save";
    EXPECT_EQ(105u, creations.count("message-queue.tmp")) << "failed saves included";
    EXPECT_EQ(41u, creations.count("database.tmp"));
    EXPECT_EQ(0u, creations.count("message-queue")) << "renamed into place, not created";

    renames.reset();
    save(folder, "database");
    EXPECT_EQ(0u, renames.count("message-queue"));
    EXPECT_EQ(1u, renames.count("database"));
}
