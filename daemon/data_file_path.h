#pragma once
// What qrvd checks of the database and message-queue paths before it starts:
// a save writes a new file beside the path and renames it over the path,
// which nothing can make work when the path names a folder.

#include <string>

namespace application {

// Throws std::runtime_error "cannot save at \"<path>\": <reason>"
// (the C library's text for the error the save would meet) when no save
// can ever put a file at path: a folder is there (or the path ends in '/'),
// the path is empty, or it cannot be looked up at all (a part of it that is
// not a folder, a loop of symbolic links, a name too long). Nothing at the
// path passes, and so does anything a save replaces: a damaged file, a FIFO,
// a device, a symbolic link (replaced itself, never followed).
void checkDataFilePath(const std::string& path);

} // namespace application
