/*
 * Checks replaceFile and FileReplacement on real files in a temporary folder. The new content must
 * land whole with mode 0600, and a failing writer or an uncommitted replacement must leave the
 * previous file untouched. In every case the folder must end up holding only the target file.
 */
#include "runtime/replace_file.h"

#include "runtime/file_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using io::replaceFile;
using testing::ElementsAre;
using testing_files::readFile;
using testing_files::writeFile;

class ReplaceFile : public testing::Test {
protected:
    testing_files::TemporaryFolder folder;
    // Declared after folder, so folder is built first and its path exists when this initializer
    // runs.
    const std::string path = folder.file("data");
    const std::vector<uint8_t> previous = std::vector<uint8_t>(300, 0x11);
};

TEST_F(ReplaceFile, WritesEveryByteAndTakesOverALeftoverTemporaryFile)
{
    writeFile(path, previous);
    writeFile(path + ".tmp", std::vector<uint8_t>(20000, 0x22)); // an interrupted save
    // The leftover's 0644 mode and 0x22 bytes would show if the save reused it instead of creating
    // the temporary file anew.
    chmod((path + ".tmp").c_str(), 0644);

    // 20000 bytes span several 8192-byte buffers, and i * 7 cut to a byte makes a misplaced or
    // repeated chunk visible.
    std::vector<uint8_t> contents(20000); // more than one buffer's worth
    for (std::size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<uint8_t>(i * 7);
    replaceFile(path, true, [&](io::IDataChannel& channel) {
        for (std::size_t i = 0; i < contents.size(); i += 1000)
            channel.write(contents.data() + i, 1000);
    });

    EXPECT_EQ(readFile(path), contents);
    EXPECT_EQ(testing_files::permissions(path), 0600u);
    EXPECT_THAT(folder.names(), ElementsAre("data"));
}

TEST_F(ReplaceFile, AFailingWriterLeavesThePreviousFileAndNoTemporaryOne)
{
    writeFile(path, previous);
    try {
        replaceFile(path, true, [](io::IDataChannel& channel) {
            const std::vector<uint8_t> half(9000, 0x33);
            // 9000 bytes exceed one buffer, so part of them reaches the temporary file before the
            // throw, and the failed save must still remove that file.
            channel.write(half.data(), static_cast<int>(half.size()));
            throw std::logic_error("writer failed");
        });
        ADD_FAILURE() << "the failure was not reported";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "writer failed");
    }
    EXPECT_EQ(readFile(path), previous);
    EXPECT_THAT(folder.names(), ElementsAre("data"));
}

TEST_F(ReplaceFile, TheNewFileIsCompleteBesideTheOldOneUntilItIsCommitted)
{
    writeFile(path, previous);
    const std::vector<uint8_t> contents(9000, 0x44);
    const auto writeContents = [&](io::IDataChannel& channel) {
        channel.write(contents.data(), static_cast<int>(contents.size()));
    };
    {
        io::FileReplacement abandoned(path, true, writeContents);
        EXPECT_EQ(readFile(path + ".tmp"), contents);
    }
    EXPECT_EQ(readFile(path), previous);
    EXPECT_THAT(folder.names(), ElementsAre("data"));

    io::FileReplacement replacement(path, true, writeContents);
    // The moved-to object takes over pending, so its commit does the rename while the moved-from
    // one no longer owns the temporary file.
    io::FileReplacement moved(std::move(replacement));
    EXPECT_EQ(readFile(path), previous);
    moved.commit();
    EXPECT_EQ(readFile(path), contents);
    EXPECT_THAT(folder.names(), ElementsAre("data"));
}

} // namespace
