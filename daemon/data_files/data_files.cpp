/*
 * Carries out the save of the database and the message-queue file through a FileSystem, so that
 * the two never end up from different saves. save writes each due file to its temporary path
 * through FirstByteInverted, fsyncs it, syncs the folders, restores the true first byte, renames
 * and syncs again. On failure, save records what is left in toRename_, toMarkUnfinished_ or
 * toSync_, and settleFailedSave completes that at the start of the next save that has something to
 * write. finishInterruptedSave uses newFileAt and atStart to finish or undo what a crash left, and
 * wipe marks pending whole files unfinished before removing everything.
 */
#include "daemon/data_files/data_files.h"

#include "daemon/data_files/data_file_path.h"
#include "daemon/data_files/data_path_collisions.h"
#include "daemon/data_files/save_failure.h"
#include "daemon/data_files/save_room.h"
#include "daemon/data_files/system_files.h"
#include "daemon/data_files/trial_leftovers.h"
#include "fleet_server/link/queue_file.h"
#include "model/model.h"
#include "runtime/buffer.h"
#include "runtime/memory_data_channel.h"
#include "runtime/replace_file.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace application {

namespace {

// Bitwise complement, and applying it twice gives the byte back: a first byte written inverted,
// such as 0x0f stored as 0xf0, is restored by overwriting it with the recorded true byte.
uint8_t inverted(uint8_t byte)
{
    return static_cast<uint8_t>(~byte);
}

// Passes what is written on with its first byte inverted, and keeps the
// true one.
class FirstByteInverted : public io::IDataChannel {
public:
    // Holds a reference, so the wrapped channel must outlive this object; in save both live only
    // inside the writeNew callback.
    explicit FirstByteInverted(io::IDataChannel& file) : file_(file) {}

    int read(void*, int) override { return 0; }
    int readBuffer(Buffer&) override { return 0; }

    // The first write with a positive size records its first byte and sends it inverted, then
    // sends the rest unchanged; every later write, and any write of zero or fewer bytes, passes
    // straight through. For a 3-byte write of D, 1, ';' the channel receives ~D, 1, ';', and the
    // result is 3 when both writes succeed.
    int write(const void* data, int size) override
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        if (size <= 0 || firstByte)
            return file_.write(data, size);
        firstByte = bytes[0];
        const uint8_t first = inverted(bytes[0]);
        if (file_.write(&first, 1) != 1)
            return 0;
        // A single byte needs no second write; otherwise a short write of the rest lowers the
        // count returned, which the caller compares with size.
        return size == 1 ? 1 : 1 + file_.write(bytes + 1, size - 1);
    }

    int writeBuffer(const Buffer& buffer) override { return io::detail::writeContents(*this, buffer); }

    // Empty until the first non-empty write; save reads it after the writer returns, and its
    // absence means nothing was written.
    std::optional<uint8_t> firstByte;

private:
    io::IDataChannel& file_;
};

// Turns a loader into a whole check: the bytes are loaded from memory, and any exception, of
// whatever type, counts as not whole.
template <class Load>
DataFiles::WholeCheck readsWholeWith(Load load)
{
    return [load](const std::vector<uint8_t>& bytes) {
        io::MemoryDataChannel channel(bytes);
        try {
            load(channel);
            return true;
        } catch (...) {
            return false;
        }
    };
}

// One SystemFiles, built on first use and shared by every DataFiles made with the two-path
// constructor.
FileSystem& systemFiles()
{
    static SystemFiles files;
    return files;
}

// Gives the what() text of a std::exception, or a fixed text for anything else thrown, for the
// failure message.
std::string reasonOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown failure";
    }
}

// One data file's share of a save.
struct NewFileOfSave {
    // The temporary path is worked out once; path points at the caller's string, which in save is
    // a member, so it lives as long as this DataFiles.
    NewFileOfSave(const std::string& dataFile, FileSystem::Writer writer)
        : path(&dataFile), write(std::move(writer)), temporary(io::temporaryPathOf(dataFile))
    {
    }

    const std::string* path;
    FileSystem::Writer write;
    std::string temporary;
    std::optional<uint8_t> firstByte; // written, with this true first byte
    // whole is set once the true first byte is back on the new file, and renamed once the new file
    // has replaced the data file; the failure handling in save chooses what to leave from these
    // two.
    bool whole = false;
    bool renamed = false;
};

} // namespace

// Each check loads into a fresh Model or message queue and discards it; only whether loading
// throws matters.
DataFiles::DataFiles(const std::string& database, const std::string& messageQueue)
    : DataFiles(database, messageQueue, systemFiles(), readsWholeWith([](io::IDataChannel& file) {
                    Model model;
                    model.load(file);
                }),
                readsWholeWith([](io::IDataChannel& file) {
                    kavrin::detail::MessageQueue queue;
                    kavrin::detail::loadMessageQueue(file, queue);
                }))
{
}

DataFiles::DataFiles(const std::string& database, const std::string& messageQueue, FileSystem& files,
                     WholeCheck databaseWhole, WholeCheck messageQueueWhole)
    : database_(database),
      messageQueue_(messageQueue),
      files_(files),
      databaseWhole_(std::move(databaseWhole)),
      messageQueueWhole_(std::move(messageQueueWhole))
{
}

void DataFiles::checkPathsApart(const std::string& lockFile) const
{
    checkDataPathsApart(database_, messageQueue_, lockFile);
}

void DataFiles::checkLookUps() const
{
    for (const std::string* path : {&database_, &messageQueue_})
        checkDataFileLookUp(*path);
}

void DataFiles::checkSaves()
{
    // Runs first, so what a crash left of a save is finished or undone before the trial saves run
    // at these paths.
    finishInterruptedSave();
    for (const std::string* path : {&database_, &messageQueue_}) {
        removeTrialLeftovers(*path);
        checkDataFileSave(*path);
    }
    checkRoomForSaves({database_, messageQueue_});
}

// None when no new file lies beside path; Partial when it cannot be read, is empty or fails the
// check; only Whole sets firstByte. The empty test also keeps front() from being taken of an empty
// vector.
NewFile DataFiles::newFileAt(const std::string& path, const WholeCheck& whole, uint8_t& firstByte)
{
    const std::string temporary = io::temporaryPathOf(path);
    if (!files_.exists(temporary))
        return NewFile::None;
    const std::optional<std::vector<uint8_t>> bytes = files_.read(temporary);
    if (!bytes || bytes->empty() || !whole(*bytes))
        return NewFile::Partial;
    firstByte = bytes->front();
    return NewFile::Whole;
}

void DataFiles::finishInterruptedSave()
{
    uint8_t queueByte = 0;
    uint8_t databaseByte = 0;
    // The queue's new file is looked at and passed first. At most one file is renamed: the queue's
    // when the decision says so, otherwise the database's. step keeps the path whose step is
    // running, for the failure message.
    const AtStart decision = atStart(newFileAt(messageQueue_, messageQueueWhole_, queueByte),
                                     newFileAt(database_, databaseWhole_, databaseByte));
    const std::string* finishing = decision.finishQueue ? &messageQueue_
                                   : decision.finishDatabase ? &database_
                                                             : nullptr;
    const std::string* step = nullptr;
    try {
        if (finishing) {
            step = finishing;
            files_.rename(io::temporaryPathOf(*finishing), *finishing);
            // The folder sync puts the rename on the storage before any mark that follows.
            files_.syncFolder(io::folderOf(*finishing));
        }
        if (decision.markQueueUnfinished) {
            step = &messageQueue_;
            markUnfinished({&messageQueue_, queueByte});
        }
        if (decision.markDatabaseUnfinished) {
            step = &database_;
            markUnfinished({&database_, databaseByte});
        }
    } catch (...) {
        throw saveFailureAt(step == nullptr ? database_ : *step, reasonOf(std::current_exception()));
    }
}

void DataFiles::markUnfinished(const WholeNewFile& file)
{
    // Puts back the inverted byte that the save wrote first, so the new file no longer passes the
    // whole check.
    files_.overwriteFirstByte(io::temporaryPathOf(*file.path), inverted(file.firstByte));
}

void DataFiles::removeUnfinished(const std::string& path)
{
    // Left, it is harmless; the next save of the file removes it.
    try {
        files_.remove(io::temporaryPathOf(path));
    } catch (...) {
    }
}

void DataFiles::syncFoldersOf(const std::vector<const std::string*>& paths)
{
    // Each distinct folder is synced once, in first-seen order: /data/database and
    // /data/message-queue give one sync of /data, while /db/database and /mq/message-queue give
    // two.
    std::vector<std::string> folders;
    for (const std::string* path : paths) {
        const std::string folder = io::folderOf(*path);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end())
            continue;
        folders.push_back(folder);
        files_.syncFolder(folder);
    }
}

void DataFiles::settleFailedSave()
{
    const std::string* step = nullptr;
    try {
        // A queue file renamed without its database: the database's rename
        // follows once the queue's is on the storage.
        if (toRename_) {
            step = toRename_->path;
            // Both folders are synced before the database's rename, so the queue's rename is
            // stored first; the database's rename waits in toSync_ for the sync below.
            syncFoldersOf({&messageQueue_, &database_});
            files_.rename(io::temporaryPathOf(*toRename_->path), *toRename_->path);
            toSync_.push_back(toRename_->path);
            toRename_.reset();
        }
        if (!toMarkUnfinished_.empty()) {
            // Every mark comes before any removal. A mark that throws leaves toMarkUnfinished_ as
            // it is, nothing is removed, and the next call marks again.
            for (const WholeNewFile& file : toMarkUnfinished_) {
                step = file.path;
                markUnfinished(file);
            }
            for (const WholeNewFile& file : toMarkUnfinished_)
                removeUnfinished(*file.path);
            toMarkUnfinished_.clear();
        }
        if (!toSync_.empty()) {
            step = toSync_.front();
            syncFoldersOf(toSync_);
            toSync_.clear();
        }
    } catch (...) {
        throw saveFailureAt(*step, reasonOf(std::current_exception()));
    }
}

void DataFiles::save(std::vector<uint8_t> database, bool evenUnchanged, const Writer& messageQueue)
{
    std::vector<NewFileOfSave> newFiles;
    // The queue's file, when given, goes first, so it is written, and above all renamed, before
    // the database's.
    if (messageQueue)
        newFiles.emplace_back(messageQueue_, messageQueue);
    // An empty savedDatabase_ differs from any bytes, so the first save and the one after a
    // failure always write the database.
    const bool databaseDue = evenUnchanged || savedDatabase_ != database;
    if (databaseDue)
        newFiles.emplace_back(database_, [&database](io::IDataChannel& file) {
            if (file.write(database.data(), static_cast<int>(database.size())) != static_cast<int>(database.size()))
                throw std::runtime_error("cannot write all bytes");
        });
    // With nothing to write, even a failed save's leftovers wait for a later save.
    if (newFiles.empty())
        return;
    std::vector<const std::string*> paths;
    for (const NewFileOfSave& file : newFiles)
        paths.push_back(file.path);

    // Settled before anything is written, so a whole database left beside its renamed queue file
    // is renamed before the removal below would take its new file away.
    settleFailedSave();
    const std::string* step = paths.front();
    try {
        for (NewFileOfSave& file : newFiles) {
            step = file.path;
            files_.remove(file.temporary);
            files_.writeNew(file.temporary, [&file](io::IDataChannel& channel) {
                FirstByteInverted inverting(channel);
                file.write(inverting);
                file.firstByte = inverting.firstByte;
            });
            // A writer that wrote nothing leaves no first byte to restore, which counts as a
            // failure.
            if (!file.firstByte)
                throw std::runtime_error("empty file");
        }
        for (NewFileOfSave& file : newFiles) {
            step = file.path;
            files_.syncFile(file.temporary);
        }
        step = paths.front();
        syncFoldersOf(paths);
        for (NewFileOfSave& file : newFiles) {
            step = file.path;
            files_.overwriteFirstByte(file.temporary, *file.firstByte);
            file.whole = true;
        }
        for (NewFileOfSave& file : newFiles) {
            step = file.path;
            files_.rename(file.temporary, *file.path);
            file.renamed = true;
        }
        step = paths.front();
        syncFoldersOf(paths);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // Forgotten so that the next save writes the database even when its bytes are unchanged.
        savedDatabase_.reset();
        const size_t renamed = static_cast<size_t>(std::count_if(
            newFiles.begin(), newFiles.end(), [](const NewFileOfSave& file) { return file.renamed; }));
        // Renames run in order, queue first, so one renamed out of two means only the queue's, and
        // the database's new file already has its true byte back. With all renamed, only the last
        // folder sync may be missing.
        if (renamed == newFiles.size()) {
            toSync_ = paths;
        } else if (renamed != 0) {
            toRename_ = WholeNewFile{newFiles.back().path, *newFiles.back().firstByte};
        } else {
            // None renamed: the whole ones marked unfinished, then all removed;
            // left whole for the next save when a mark fails.
            std::vector<WholeNewFile> whole;
            for (const NewFileOfSave& file : newFiles)
                if (file.whole)
                    whole.push_back({file.path, *file.firstByte});
            // A mark that fails keeps every whole file listed, including any already marked, and
            // skips the removals, so settleFailedSave marks them all again.
            try {
                for (const WholeNewFile& file : whole)
                    markUnfinished(file);
            } catch (...) {
                toMarkUnfinished_ = whole;
            }
            if (toMarkUnfinished_.empty())
                for (const NewFileOfSave& file : newFiles)
                    removeUnfinished(*file.path);
        }
        // step is the file whose step threw, or the first path when a folder sync threw.
        throw saveFailureAt(*step, reasonOf(failure));
    }
    // Reached only when every step succeeded; a save that skipped the database keeps the earlier
    // bytes.
    if (databaseDue)
        savedDatabase_ = std::move(database);
}

void DataFiles::wipe()
{
    const std::string* step = &database_;
    try {
        // A whole new file left by a failed save would be renamed in by the
        // start once its data file is gone.
        if (toRename_)
            toMarkUnfinished_.push_back(*toRename_);
        toRename_.reset();
        while (!toMarkUnfinished_.empty()) {
            step = toMarkUnfinished_.back().path;
            markUnfinished(toMarkUnfinished_.back());
            toMarkUnfinished_.pop_back();
        }
        // The database comes first, its new file before the data file itself; a failure names the
        // path whose removal threw.
        for (const std::string* path : {&database_, &messageQueue_}) {
            step = path;
            files_.remove(io::temporaryPathOf(*path));
            files_.remove(*path);
        }
        step = &database_;
        syncFoldersOf({&database_, &messageQueue_});
    } catch (...) {
        throw deleteFailureAt(*step, reasonOf(std::current_exception()));
    }
    // Cleared only after success; after a wipe there is nothing to compare with or to sync.
    savedDatabase_.reset();
    toSync_.clear();
}

} // namespace application
