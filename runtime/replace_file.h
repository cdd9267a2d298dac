#pragma once

#include "runtime/data_channel.h"

#include <functional>
#include <string>

namespace io {

// A new content for the file at path, written beside it so that a crash or
// a failed write never leaves a half-written file: the constructor writes
// what write puts into the channel it is given to temporaryPathOf(path) in
// the same folder (mode 0600), flushes it and, with sync, puts it on the storage;
// commit renames it over path and, with sync, puts the folder's entry on the
// storage as well. Any failure up to the rename, of write included, throws
// and leaves the previous file as it was; a failure to sync the folder
// afterwards throws with the new file in place. A replacement that is never
// committed removes its temporary file, so that the previous file stays the
// only one.
class FileReplacement {
public:
    FileReplacement(const std::string& path, bool sync, const std::function<void(io::IDataChannel&)>& write);
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&&) = delete;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    void commit();

private:
    std::string path_;
    bool sync_;
    bool pending_ = true;
};

// The folder a file at path is written in: "." for a bare name.
std::string folderOf(const std::string& path);

// Puts the folder's entry of path on the storage, as a commit does after its
// rename.
void syncFolder(const std::string& path);

// Writes and commits at once.
void replaceFile(const std::string& path, bool sync, const std::function<void(io::IDataChannel&)>& write);

// The name of the new file a save of path writes beside it: "<path>.tmp".
std::string temporaryPathOf(const std::string& path);

// rename(2), throwing the OS exception on failure; the one rename of every
// save, where the end-to-end tests may crash the daemon.
void renameFile(const std::string& from, const std::string& to);

} // namespace io
