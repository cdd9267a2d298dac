#pragma once

#include "runtime/data_channel.h"

#include <functional>
#include <string>

namespace io {

// A new content for the file at path, written beside it so that a crash or
// a failed write never leaves a half-written file: the constructor writes
// what write puts into the channel it is given to "<path>.tmp" in the same
// folder (mode 0600), flushes it and, with sync, puts it on the storage;
// commit renames it over path and, with sync, puts the folder's entry on the
// storage as well. Any failure up to the rename, of write included, throws
// and leaves the previous file as it was; a failure to sync the folder
// afterwards throws with the new file in place. A replacement that is never
// committed removes its temporary file, so that the previous file stays the
// only one.
//
// Between the two steps the complete new file lies beside the old one: two
// files saved together write both before renaming either, and a start that
// finds one renamed and the other still complete beside its old file can
// finish the save.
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

// Writes and commits at once; with beforeCommit, that runs between the two
// steps, and what it throws leaves the previous file.
void replaceFile(const std::string& path, bool sync, const std::function<void(io::IDataChannel&)>& write,
                 const std::function<void()>& beforeCommit = {});

} // namespace io
