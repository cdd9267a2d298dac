/*
 * Tests DataFiles on power_cut::Files, whose afterStep hook runs after each file step and whose
 * powerCutStates give every disk a power cut could leave at that point. SaveRun saves in turn and,
 * from each such state, runs Start, which replays the start and may itself crash once more; the
 * versions it leaves must be those of the last returned save or a later one. Other tests check
 * which calls a save makes, that a wipe stays done, that a failed wipe names its file, and, on
 * real files, which new files the start takes and which trial files it removes.
 */
#include "daemon/data_files/data_files.h"

#include "daemon/data_files/power_cut_files_for_tests.h"
#include "model/model.h"
#include "runtime/file_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace application {
namespace {

using power_cut::Disk;

// A version of each file, in three bytes: a first byte of its own, the
// version and an end that a file cut short lacks.
std::vector<uint8_t> fileOf(char kind, int version)
{
    // fileOf('D', 2) is D, 2, ';'; the version is cast to a byte, so versions 0 to 255 stay
    // distinct.
    return {static_cast<uint8_t>(kind), static_cast<uint8_t>(version), ';'};
}

std::optional<int> versionIn(char kind, const std::optional<std::vector<uint8_t>>& bytes)
{
    // Any other size, a wrong first byte or a missing end gives none. A file marked unfinished has
    // ~'D' rather than 'D' as its first byte, so it fails here, and that is how the whole check
    // rejects it.
    if (!bytes || bytes->size() != 3 || (*bytes)[0] != static_cast<uint8_t>(kind) || (*bytes)[2] != ';')
        return std::nullopt;
    return (*bytes)[1];
}

DataFiles::WholeCheck wholeAs(char kind)
{
    return [kind](const std::vector<uint8_t>& bytes) { return versionIn(kind, bytes).has_value(); };
}

DataFiles::Writer queueWriter(int version)
{
    // Always three bytes; the writer ignores the count that write returns.
    return [version](io::IDataChannel& file) { file.write(fileOf('Q', version).data(), 3); };
}

// Both files' versions; none for a file missing or not whole.
using Versions = std::pair<std::optional<int>, std::optional<int>>;

struct Layout {
    const char* name;
    std::string database;
    std::string messageQueue;
};

// The same file names in one shared folder or in two, so folder syncs are covered both merged and
// apart.
const Layout oneFolder{"one folder", "/data/database", "/data/message-queue"};
const Layout twoFolders{"two folders", "/db/database", "/mq/message-queue"};

DataFiles roomOn(const Layout& layout, FileSystem& files)
{
    return DataFiles(layout.database, layout.messageQueue, files, wholeAs('D'), wholeAs('Q'));
}

// What the start leaves of files a crash left: the room's finishing of an
// interrupted save, then the removal of the new files beside (as the
// start's trial of a save does). A second crash may come at any step.
class Start {
public:
    Start(const Layout& layout, std::function<void(const Versions&)> check)
        : layout_(layout), check_(std::move(check))
    {
    }

    // With crashAgain, every state left after each step of this start is started from in turn,
    // without a third crash, so one or two crashes are covered.
    void run(const Disk& disk, bool crashAgain)
    {
        power_cut::Files files(disk);
        if (crashAgain)
            files.afterStep = [&] {
                for (const Disk& state : files.powerCutStates())
                    run(state, false);
            };
        roomOn(layout_, files).finishInterruptedSave();
        // Removing the new files as the start's trial would means only the renamed data files
        // count.
        for (const std::string* path : {&layout_.database, &layout_.messageQueue})
            files.remove(io::temporaryPathOf(*path));
        // Cleared so that nothing after the start's own steps fans out again.
        files.afterStep = nullptr;
        // Counts every start run, nested ones included.
        ++states;
        check_({versionIn('D', files.read(layout_.database)), versionIn('Q', files.read(layout_.messageQueue))});
    }

    size_t states = 0;

private:
    const Layout& layout_;
    std::function<void(const Versions&)> check_;
};

// Saves one after the other, each told as the versions it gives, and after
// every step of them, every state a crash may leave is started from. The
// files the start leaves must be those of one save: the last that returned,
// or one after it.
class SaveRun {
public:
    struct Save {
        int database;
        std::optional<int> queue; // none: the queue file is not given
        std::multimap<std::string, unsigned> failing = {};
        const char* failure = nullptr; // the file the failure names
    };

    explicit SaveRun(const Layout& layout)
        : layout_(layout),
          files_(Disk{{layout.database, fileOf('D', 0)}, {layout.messageQueue, fileOf('Q', 0)}}),
          room_(roomOn(layout, files_)),
          start_(layout, [this](const Versions& found) { checkAllowed(found); })
    {
        targets_.push_back({0, 0});
        // After every step of every save, each state a power cut could leave is started from, with
        // room for one more crash.
        files_.afterStep = [this] {
            for (const Disk& state : files_.powerCutStates())
                start_.run(state, true);
        };
    }

    void save(const Save& save)
    {
        // A save without a queue file keeps the queue's last target: after {2, 3}, saving {4,
        // none} targets database 4 and queue 3.
        targets_.push_back({save.database, save.queue ? *save.queue : targets_.back().second});
        // In the cases below, ("writeNew", 2) fails the database's writeNew, because the queue's
        // comes first.
        files_.failNext(save.failing);
        try {
            room_.save(fileOf('D', save.database), false,
                       save.queue ? queueWriter(*save.queue) : DataFiles::Writer());
            EXPECT_EQ(nullptr, save.failure) << "the save did not fail";
            // Only a returned save moves stored_; a failed save's target stays allowed, since its
            // leftovers may still complete it.
            stored_ = targets_.size() - 1;
        } catch (const std::runtime_error& failure) {
            ASSERT_NE(nullptr, save.failure) << failure.what();
            const std::string& path =
                std::string(save.failure) == "database" ? layout_.database : layout_.messageQueue;
            // rfind at position 0 returning 0 means the message starts with that prefix.
            EXPECT_EQ(0u, std::string(failure.what()).rfind("cannot save at \"" + path + "\": ", 0)) << failure.what();
        }
    }

    void wipe() { room_.wipe(); }

    size_t statesStarted() const { return start_.states; }
    power_cut::Files& files() { return files_; }

private:
    void checkAllowed(const Versions& found)
    {
        // With stored_ 1 and targets {0,0}, {1,1}, {2,2}, finding {1,1} or {2,2} passes, while
        // {0,0} or a mix such as {2,1} fails.
        for (size_t i = stored_; i < targets_.size(); ++i)
            if (found.first == targets_[i].first && found.second == targets_[i].second)
                return;
        ADD_FAILURE() << "the start left database " << found.first.value_or(-1) << ", queue file "
                      << found.second.value_or(-1) << "; the last save stored was database "
                      << targets_[stored_].first << ", queue file " << targets_[stored_].second;
        files_.afterStep = nullptr; // one report per run
    }

    const Layout& layout_;
    power_cut::Files files_;
    DataFiles room_;
    Start start_;
    std::vector<std::pair<int, int>> targets_;
    size_t stored_ = 0;
};

TEST(DataFilesTest, EveryStateACrashLeavesOfASaveStartsAsThatSaveOrTheOneBefore)
{
    for (const Layout* layout : {&oneFolder, &twoFolders}) {
        SCOPED_TRACE(layout->name);
        SaveRun run(*layout);
        // Saves of both files, of the database alone, of the queue alone and of both again, each
        // fanned out over every crash state.
        run.save({1, 1});
        run.save({2, std::nullopt}); // the database alone
        run.save({2, 3});            // the queue file alone: the database did not change
        run.save({4, 4});
        EXPECT_LT(300u, run.statesStarted()) << "the states a crash may leave were not all started from";
    }
}

TEST(DataFilesTest, AFailedSaveLeavesWhatTheStartOrTheNextSaveFinishes)
{
    // The second save fails at a step (and then the steps named after it);
    // the third has the database's content of the second.
    const struct {
        const char* step;
        std::vector<SaveRun::Save> saves;
    } cases[] = {
        {"writing the queue's new file", {{2, 2, {{"writeNew", 1}}, "queue"}}},
        {"writing the database's", {{2, 2, {{"writeNew", 2}}, "database"}}},
        {"syncing the database's", {{2, 2, {{"syncFile", 2}}, "database"}}},
        {"the sync of the new names", {{2, 2, {{"syncFolder", 1}}, "queue"}}},
        {"the queue's first byte", {{2, 2, {{"overwriteFirstByte", 1}}, "queue"}}},
        {"the database's first byte", {{2, 2, {{"overwriteFirstByte", 2}}, "database"}}},
        {"the queue's rename", {{2, 2, {{"rename", 1}}, "queue"}}},
        {"the queue's rename, the cleanup too",
         {{2, 2, {{"rename", 1}, {"overwriteFirstByte", 3}}, "queue"}}},
        {"the database's rename", {{2, 2, {{"rename", 2}}, "database"}}},
        {"the database's rename, and again the next save's",
         {{2, 2, {{"rename", 2}}, "database"}, {2, 3, {{"rename", 1}}, "database"}}},
        {"the sync of the renames", {{2, 2, {{"syncFolder", 2}}, "queue"}}},
        {"the sync of the renames, and the next save's first",
         {{2, 2, {{"syncFolder", 2}}, "queue"}, {2, 3, {{"syncFolder", 1}}, "queue"}}},
    };
    for (const Layout* layout : {&oneFolder, &twoFolders})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(layout->name) + ", " + c.step);
            SaveRun run(*layout);
            run.save({1, 1});
            for (const SaveRun::Save& save : c.saves)
                run.save(save);
            // This save has the failed save's database bytes; it writes the database again only
            // because the failure forgot savedDatabase_, and that rewrite is what finishes the
            // failed save.
            run.save({2, 5});
            run.save({6, 6});
        }
}

TEST(DataFilesTest, ASaveWritesWhatChangedAndSyncsEachFolderOnceBeforeAndOnceAfterTheRenames)
{
    // One folder: each file's remove and writeNew, queue then database, then both fsyncs, one
    // folder sync, both first bytes, both renames and one final folder sync.
    const std::vector<std::string> bothInOneFolder{
        "remove",     "writeNew",           "remove",             "writeNew", "syncFile", "syncFile",
        "syncFolder", "overwriteFirstByte", "overwriteFirstByte", "rename",   "rename",   "syncFolder"};
    const std::vector<std::string> one{"remove",     "writeNew", "syncFile", "syncFolder", "overwriteFirstByte",
                                       "rename", "syncFolder"};
    power_cut::Files files;
    DataFiles room = roomOn(oneFolder, files);
    room.save(fileOf('D', 1), false, queueWriter(1));
    EXPECT_EQ(bothInOneFolder, files.calls);

    files.calls.clear();
    // The database bytes match the last stored save, so only the queue's file is written.
    room.save(fileOf('D', 1), false, queueWriter(2));
    EXPECT_EQ(one, files.calls) << "the database did not change";
    EXPECT_EQ(fileOf('D', 1), files.read(oneFolder.database));

    files.calls.clear();
    // Nothing is due, so the save returns before any call, settling included.
    room.save(fileOf('D', 1), false, {});
    EXPECT_TRUE(files.calls.empty());
    room.save(fileOf('D', 1), true, {});
    EXPECT_EQ(one, files.calls) << "written when told to, changed or not";

    power_cut::Files apart;
    DataFiles roomApart = roomOn(twoFolders, apart);
    roomApart.save(fileOf('D', 1), false, queueWriter(1));
    // Apart, each of the two folder syncs covers two folders, four in all.
    EXPECT_EQ(4, std::count(apart.calls.begin(), apart.calls.end(), "syncFolder"));
}

TEST(DataFilesTest, AWipeLeavesNothingThatAPowerCutOrTheStartBringsBack)
{
    for (const Layout* layout : {&oneFolder, &twoFolders}) {
        SCOPED_TRACE(layout->name);
        SaveRun run(*layout);
        run.save({1, 1});
        // The queue file renamed, the whole new database left beside.
        run.save({2, 2, {{"rename", 2}}, "database"});
        // Cleared so the wipe's own steps are not fanned out; only the states it leaves are
        // started from.
        run.files().afterStep = nullptr;
        run.wipe();
        Start start(*layout, [](const Versions& found) {
            EXPECT_FALSE(found.first) << "database " << *found.first;
            EXPECT_FALSE(found.second) << "queue file " << *found.second;
        });
        // Each power cut state after the wipe is started from, with one more crash, and must hold
        // neither file.
        for (const Disk& state : run.files().powerCutStates())
            start.run(state, true);
    }
}

TEST(DataFilesTest, AWipeThatCannotDeleteAFileSaysWhich)
{
    power_cut::Files files(Disk{{oneFolder.database, fileOf('D', 1)}, {oneFolder.messageQueue, fileOf('Q', 1)}});
    DataFiles room = roomOn(oneFolder, files);
    // The wipe's second remove is the database itself, after its new file, so the message names
    // the database.
    files.failNext({{"remove", 2}});
    try {
        room.wipe();
        ADD_FAILURE() << "the wipe did not fail";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(0u, std::string(failure.what()).rfind("cannot delete \"" + oneFolder.database + "\": ", 0))
            << failure.what();
    }
}

// On the system's files: the start takes only a regular file that reads
// whole as its data file, and removes what an earlier start's trial left.
class DataFilesOnDiskTest : public ::testing::Test {
protected:
    // The bytes of a real saved Model give a file that the system's whole check accepts; the
    // database holds other bytes as its old content.
    DataFilesOnDiskTest()
    {
        Model model;
        model.outgoingMessageNumber = 77;
        model.save(folder.file("whole"), false);
        whole = testing_files::readFile(folder.file("whole"));
        ::unlink(folder.file("whole").c_str());
        testing_files::writeFile(database, oldBytes);
    }

    testing_files::TemporaryFolder folder;
    const std::string database = folder.file("database");
    const std::string messageQueue = folder.file("message-queue");
    const std::vector<uint8_t> oldBytes = std::vector<uint8_t>(40, 0x5a);
    std::vector<uint8_t> whole;
};

TEST_F(DataFilesOnDiskTest, TheStartTakesAWholeNewDatabaseWhoseQueueFileWasRenamed)
{
    // With no new queue file beside it, the whole new database is renamed in.
    testing_files::writeFile(database + ".tmp", whole);
    DataFiles(database, messageQueue).finishInterruptedSave();
    EXPECT_EQ(whole, testing_files::readFile(database));
}

TEST_F(DataFilesOnDiskTest, TheStartTakesNoLinkAndNothingCutShort)
{
    testing_files::writeFile(folder.file("elsewhere"), whole);
    // A link to a whole file is not taken as a new file, so the old database stays.
    ASSERT_EQ(0, ::symlink(folder.file("elsewhere").c_str(), (database + ".tmp").c_str()));
    DataFiles(database, messageQueue).finishInterruptedSave();
    EXPECT_EQ(oldBytes, testing_files::readFile(database));

    ASSERT_EQ(0, ::unlink((database + ".tmp").c_str()));
    // Only the first 20 bytes: cut short, so it is not renamed in.
    testing_files::writeFile(database + ".tmp", std::vector<uint8_t>(whole.begin(), whole.begin() + 20));
    DataFiles(database, messageQueue).finishInterruptedSave();
    EXPECT_EQ(oldBytes, testing_files::readFile(database));
}

TEST_F(DataFilesOnDiskTest, TheStartRemovesTheFilesOfAnEarlierStartsTrialAndNothingElse)
{
    // Going by these lists, a trial file is a data file's name, ".t", six letters or digits and an
    // optional trailing r; five characters, "rr", a ".tmp" in between, another base name or a '-'
    // all keep a file.
    const std::vector<std::string> trials{"database.tAb3xY9", "database.tAb3xY9r", "message-queue.t000000"};
    const std::vector<std::string> others{"database.tAb3xY", "database.tAb3xY9rr", "database.tmp.tAb3xY9",
                                          "other.tAb3xY9", "database.t-b3xY9"};
    for (const std::vector<std::string>* names : {&trials, &others})
        for (const std::string& name : *names)
            testing_files::writeFile(folder.file(name), {1});
    DataFiles(database, messageQueue).checkSaves();
    struct stat status {};
    for (const std::string& name : trials)
        EXPECT_NE(0, ::lstat(folder.file(name).c_str(), &status)) << name << " stayed";
    for (const std::string& name : others)
        EXPECT_EQ(0, ::lstat(folder.file(name).c_str(), &status)) << name << " was removed";
}

} // namespace
} // namespace application
