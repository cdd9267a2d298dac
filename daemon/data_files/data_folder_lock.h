#pragma once
// One qrvd per data folder, whatever the command line: a second one on the
// same files would load what the first has saved and, at its stop, write
// that over everything the first did since, and their saves would remove
// each other's temporary files. An exclusive flock on each folder that holds
// a data file keeps it out. A data file cannot carry the lock itself: every
// save replaces it by a new file.

#include "runtime/non_copyable.h"

#include <string>
#include <vector>

namespace application {

class DataFolderLock : public NonCopyable {
public:
    // Locks the folders of paths, each once, without waiting. Throws
    // std::runtime_error "data folder \"<folder>\" of \"<path>\" is locked by
    // another qrvd" when another process holds one, and "cannot save at
    // \"<path>\": <reason>" when its folder cannot be opened or locked. The
    // lock goes over fork (daemon(3)) to the child with the descriptor, and
    // ends when the last process holding it ends.
    explicit DataFolderLock(const std::vector<std::string>& paths);
    ~DataFolderLock();

private:
    std::vector<int> descriptors_;
};

} // namespace application
