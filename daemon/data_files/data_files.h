#pragma once
// The database and the message-queue file: their saves, their wipe and what
// the start checks and finishes of them. Every other place that writes or
// removes them comes here; this header is where the save is told.
//
// The two files must change together: a queue file ahead of the database
// holds answers to server messages the database does not know, which the
// server, never acknowledged, sends again and which are answered a second
// time; a database ahead holds steps and "received"s whose messages no file
// has. A crash may stop the process (a kill keeps everything the process
// did) or the power (a file system that does not keep its metadata in order
// may keep any of the names made in a folder since its last sync and lose
// others, and a file's data since its last fsync).
//
// A save writes the files given, the message queue first, in these steps
// (one folder sync covers both files when they share a folder):
// 1. Each new file is written to "<path>.tmp" (io::temporaryPathOf) with its
//    first byte inverted, then each is fsynced: such a file never reads
//    whole.
//    Kill or power cut: the old files and new files that do not read whole;
//    the start removes them.
// 2. The folders are synced: the new names are on the storage.
// 3. Each new file gets its true first byte (fdatasync). Kill or power cut:
//    new files beside the old ones, each whole or not; the start marks the
//    whole ones unfinished and removes all (a save whose renames had not
//    begun never happened).
// 4. The new files are renamed over the old ones, the queue's first.
//    Kill after the first rename: the new queue file and the whole new
//    database alone beside the old one. Power cut: either rename may have
//    been kept without the other. The start renames a whole new file
//    whose partner is gone: the partner was renamed (or the save wrote it
//    alone, and the other file had not changed).
// 5. The folders are synced: the save is on the storage.
//
// A save that fails keeps the same rule. Before any rename it marks the new
// files it made whole unfinished again, then removes them; when that cannot
// be done it leaves them, whole, and the next save or the start marks them
// first. After the queue file's rename it keeps the whole new database for
// the next save, which renames it first (as the start would), and a failed
// sync after the renames is made by the next save before anything else.
// Nothing the start needs to finish a save is removed.

#include "daemon/data_files/file_system.h"
#include "daemon/data_files/interrupted_save.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace application {

class DataFiles {
public:
    using Writer = FileSystem::Writer;
    using WholeCheck = std::function<bool(const std::vector<uint8_t>&)>;

    // On the system's storage, a new file whole when the model or the queue
    // file reads it.
    DataFiles(const std::string& database, const std::string& messageQueue);
    // On files of a test's, with its checks of a whole file.
    DataFiles(const std::string& database, const std::string& messageQueue, FileSystem& files,
              WholeCheck databaseWhole, WholeCheck messageQueueWhole);

    // The start's checks, before it detaches, throwing what stops the start.
    // First the paths: apart from each other and the lock file
    // (data_path_collisions.h), then each to be looked up
    // (data_file_path.h).
    void checkPathsApart(const std::string& lockFile) const;
    void checkLookUps() const;
    // Then, with the data folders' lock held (data_folder_lock.h): finishes
    // or removes what a crash left of a save (interrupted_save.h) and of an
    // earlier start's trial, tries a save at each path and checks the room
    // for both (save_room.h).
    void checkSaves();
    // What checkSaves does first: a save a crash left, finished or removed.
    // Throws "cannot save at \"<path>\": <reason>" for a step that fails.
    void finishInterruptedSave();

    // Saves the database's new bytes, unless equal to those of the last save
    // that reached the storage (and not evenUnchanged), and, with
    // messageQueue, the queue file it writes; as told above. Throws
    // "cannot save at \"<path>\": <reason>" with the first file whose step failed.
    void save(std::vector<uint8_t> database, bool evenUnchanged, const Writer& messageQueue);

    // Removes both files and what a save left beside them, and syncs their
    // folders, so that a power cut does not bring them back. Throws "cannot
    // delete \"<path>\": <reason>" with the first file that may stay.
    void wipe();

private:
    // A data file whose new file lies whole beside it, with its true first
    // byte.
    struct WholeNewFile {
        const std::string* path;
        uint8_t firstByte;
    };

    // What a failed save left for the next one, which settles it first.
    void settleFailedSave();
    void syncFoldersOf(const std::vector<const std::string*>& paths);
    // Marks the new file of path unfinished: its first byte inverted.
    void markUnfinished(const WholeNewFile& file);
    // Removes the new file of path, which no longer reads whole, if it can.
    void removeUnfinished(const std::string& path);
    NewFile newFileAt(const std::string& path, const WholeCheck& whole, uint8_t& firstByte);

    std::string database_;
    std::string messageQueue_;
    FileSystem& files_;
    WholeCheck databaseWhole_;
    WholeCheck messageQueueWhole_;
    // The database's bytes as the last save that reached the storage wrote
    // them; none before the first and after a failed one.
    std::optional<std::vector<uint8_t>> savedDatabase_;
    // A failed save's leftovers: data files whose new file lies whole beside
    // them, to be renamed (the queue file's rename happened) or marked
    // unfinished (none did), and folders whose renames may not be stored.
    std::optional<WholeNewFile> toRename_;
    std::vector<WholeNewFile> toMarkUnfinished_;
    std::vector<const std::string*> toSync_;
};

} // namespace application
