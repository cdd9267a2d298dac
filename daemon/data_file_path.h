#pragma once
// What qrvd checks of the database and message-queue paths before it starts:
// a save writes "<path>.tmp" beside the path and renames it over the path.
// Storage that can never take a save must stop the start while its caller
// still waits; once detached, every save would fail unseen and a stop would
// leave nothing on disk.

#include <string>

namespace application {

// Throws std::runtime_error "cannot save at \"<where>\": <reason>" (the C
// library's text for the error the save would meet) when no save can ever
// put a file at path:
// - where is path itself when a folder is there (or path ends in '/'), when
//   path is empty or cannot be looked up at all (a part of it that is not a
//   folder, a loop of symbolic links, a name too long), and when its folder
//   takes no new file (missing, read-only, without write permission);
// - where is "<path>.tmp" when that cannot be removed to make room for the
//   save's own (a folder is there) or cannot be looked up.
// Nothing at the path passes, and so does anything a save replaces: a
// damaged file, a FIFO, a device, a symbolic link (replaced itself, never
// followed). No existing file is opened, changed or removed: the trial file
// that shows the folder takes a new one is created with O_EXCL and removed.
void checkDataFilePath(const std::string& path);

} // namespace application
