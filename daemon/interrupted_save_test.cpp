/*
 * Checks that finishInterruptedSave puts the .tmp database in place only when it is a whole
 * regular file with no queue .tmp beside it. The fixture writes 40 old bytes as the database and
 * records the bytes that an empty Model saves. Those bytes serve as a whole new database, so every
 * case compares the final file with one of these two byte sets.
 */
#include "daemon/interrupted_save.h"

#include "model/model.h"
#include "runtime/file_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace application {
namespace {

using testing_files::readFile;
using testing_files::writeFile;

class InterruptedSaveTest : public ::testing::Test {
protected:
    InterruptedSaveTest()
    {
        writeFile(database, oldBytes);
        Model model;
        // The model is saved under another name and read back, so each case can write these bytes
        // as the .tmp file or cut them short itself.
        model.save(database + ".new", false);
        newBytes = readFile(database + ".new");
        ::unlink((database + ".new").c_str());
    }

    testing_files::TemporaryFolder folder;
    const std::string database = folder.file("database");
    const std::string messageQueue = folder.file("message-queue");
    const std::vector<uint8_t> oldBytes = std::vector<uint8_t>(40, 0x5a);
    std::vector<uint8_t> newBytes;
};

TEST_F(InterruptedSaveTest, OnlyAWholeDatabaseBesideARenamedQueueFileTakesTheOldOnesPlace)
{
    const struct {
        const char* leftover;
        bool queueStillBeside;
        bool cutShort;
        bool renamed;
    } cases[] = {
        {"the queue's rename done", false, false, true},
        {"both new files beside the old ones", true, false, false},
        {"the database cut short while written", false, true, false},
        {"cut short, the queue beside", true, true, false},
    };
    // Each case rewrites the old database and removes both .tmp files at its end, so every case
    // starts from the same folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftover);
        writeFile(database, oldBytes);
        std::vector<uint8_t> written = newBytes;
        if (c.cutShort)
            written.resize(written.size() / 2);
        writeFile(database + ".tmp", written);
        if (c.queueStillBeside)
            writeFile(messageQueue + ".tmp", {1, 2, 3});

        finishInterruptedSave(database, messageQueue);

        EXPECT_EQ(readFile(database), c.renamed ? newBytes : oldBytes);
        ::unlink((database + ".tmp").c_str());
        ::unlink((messageQueue + ".tmp").c_str());
    }
}

TEST_F(InterruptedSaveTest, NothingButARegularFileIsTaken)
{
    // Nothing there at all.
    finishInterruptedSave(database, messageQueue);
    EXPECT_EQ(readFile(database), oldBytes);

    // A link to a whole database elsewhere is no save of ours.
    writeFile(folder.file("elsewhere"), newBytes);
    // The target holds a whole database, but lstat sees a link and not a regular file, so the old
    // bytes must stay.
    ASSERT_EQ(0, ::symlink(folder.file("elsewhere").c_str(), (database + ".tmp").c_str()));
    finishInterruptedSave(database, messageQueue);
    EXPECT_EQ(readFile(database), oldBytes);
}

} // namespace
} // namespace application
