#pragma once
// Data paths that would overwrite each other: the database and the message
// queue in one file, a save's temporary file that is the other data file,
// or the lock file that is a data file or a temporary one. Each save would
// destroy the other's data, or the lock file's truncation a data file, so
// the start refuses them.

#include <string>

namespace application {

// Throws std::runtime_error naming both options and their paths when two
// of the files collide: "--db \"A\" and --mq \"B\" name the same file", or,
// when one is the other's temporary file, "... collide: a save of --db
// writes \"A.tmp\"". Paths are compared as folder and name, so "x" and
// "./x" collide; a folder that cannot be looked up compares as written.
// lockFile empty: no lock file.
void checkDataPathsApart(const std::string& database, const std::string& messageQueue,
                         const std::string& lockFile);

} // namespace application
