/*
 * Checks the collision refusals on paths inside a fresh temporary folder: the exact message for
 * each pair that meets, and an empty result for paths that stay apart.
 */
#include "daemon/data_files/data_path_collisions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace application {
namespace {

class DataPathCollisionsTest : public ::testing::Test {
protected:
    DataPathCollisionsTest()
    {
        char pattern[] = "/tmp/qrvd-collisions-test-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    ~DataPathCollisionsTest() override { std::filesystem::remove_all(folder_); }

    std::string file(const std::string& name) const { return folder_ + "/" + name; }

    // The message of the refusal; empty when the paths pass.
    static std::string refusal(const std::string& database, const std::string& messageQueue,
                               const std::string& lockFile)
    {
        try {
            checkDataPathsApart(database, messageQueue, lockFile);
        } catch (const std::runtime_error& failure) {
            return failure.what();
        }
        return "";
    }

    std::string folder_;
};

TEST_F(DataPathCollisionsTest, FilesThatAreEachOthersAreRefusedWithBothNamed)
{
    const std::string x = file("x");
    // folder_/. is the same folder as folder_, so this path names x by another spelling.
    const std::string dotted = folder_ + "/./x";
    // Each row: the three option values and the expected message, empty when the start may go on.
    const struct {
        std::string database, messageQueue, lockFile, expected;
    } rows[] = {
        {x, x, "", "--db \"" + x + "\" and --mq \"" + x + "\" name the same file"},
        {x, dotted, "", "--db \"" + x + "\" and --mq \"" + dotted + "\" name the same file"},
        {x, x + ".tmp", "",
         "--db \"" + x + "\" and --mq \"" + x + ".tmp\" collide: a save of --db writes \"" + x + ".tmp\""},
        {x + ".tmp", x, "",
         "--db \"" + x + ".tmp\" and --mq \"" + x + "\" collide: a save of --mq writes \"" + x + ".tmp\""},
        {x, file("q"), x, "--db \"" + x + "\" and --lockfile \"" + x + "\" name the same file"},
        {file("q"), x, x + ".tmp",
         "--mq \"" + x + "\" and --lockfile \"" + x + ".tmp\" collide: a save of --mq writes \"" + x + ".tmp\""},
        // In a folder that is not there, as written.
        {"no/x", "no/x", "", "--db \"no/x\" and --mq \"no/x\" name the same file"},
        // Apart.
        {x, file("q"), file("lock"), ""},
        {x, x + ".tmp.tmp", "", ""},
        {x, file("q"), "", ""},
    };
    // With --mq x.tmp.tmp the saves write x.tmp and x.tmp.tmp.tmp, so no two names meet. The row
    // with "no/x" cannot stat its folder, so its paths are equal only as text.
    for (const auto& row : rows) {
        // Names the failing row in the output, since every row runs in one test.
        SCOPED_TRACE(row.database + " " + row.messageQueue + " " + row.lockFile);
        EXPECT_EQ(row.expected, refusal(row.database, row.messageQueue, row.lockFile));
    }
}

// The same folder reached by another way, and the same name in another one.
TEST_F(DataPathCollisionsTest, FoldersAreComparedAsFoldersNotAsText)
{
    std::filesystem::create_directory(file("data"));
    std::filesystem::create_directory(file("other"));
    // stat follows the symlink, so link and data give one device and inode.
    std::filesystem::create_directory_symlink(file("data"), file("link"));
    EXPECT_NE("", refusal(file("data/x"), file("link/x"), ""));
    // Same name, but another folder inode: apart.
    EXPECT_EQ("", refusal(file("data/x"), file("other/x"), ""));
}

} // namespace
} // namespace application
