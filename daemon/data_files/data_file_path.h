#pragma once
// What qrvd checks of the database and message-queue paths before it starts:
// a save (data_files.h) writes a new file beside the path, syncs it and the
// folder and renames it over the path. Storage that can never take a save must stop the
// start while its caller still waits; once detached, every save would fail
// unseen and a stop would leave nothing on disk.
//
// Each check throws std::runtime_error "cannot save at \"<where>\": <reason>"
// with the C library's text for the error the save would meet.

#include "runtime/replace_file.h"

#include <string>

namespace application {

using io::folderOf;

// Looks the path up without changing anything. Refused, where being path:
// path itself a folder (or ending in '/'), empty, or not to be looked up at
// all (a part of it that is not a folder, a loop of symbolic links, a name
// too long), and a folder of path that is missing or cannot be looked up.
// Nothing at the path passes, and so does anything a save replaces: a
// damaged file, a FIFO, a device, a symbolic link (replaced itself, never
// followed).
void checkDataFileLookUp(const std::string& path);

// Does what a save does, on a path that passed checkDataFileLookUp, in this
// order:
// - removes "<path>.tmp" when it is there, as the save would; where is
//   "<path>.tmp" when that fails (a folder there, a file that is immutable
//   or, in a sticky folder, another user's) or it cannot be looked up;
// - where is path when the rename could not replace what is at the path: a
//   regular file that is immutable or append-only, or another user's in a
//   sticky folder of another user while this process lacks CAP_FOWNER;
// - where is path when a file of a name of its own ("<path>.t" and six
//   letters) cannot be created, written a byte, synced, renamed within the
//   folder and removed: a folder that takes no new file (read-only, without
//   write permission, full).
// Removing "<path>.tmp" meets no save of another qrvd only once the data
// folder's lock is held; nothing else at the path is opened for writing,
// changed or removed.
void checkDataFileSave(const std::string& path);

} // namespace application
