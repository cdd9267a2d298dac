#pragma once
// The lock file that keeps a second daemon from running and tells which
// process holds it.
//
// Every failure here throws std::runtime_error "cannot lock at \"<path>\":
// <reason>", reason being the C library's text for the error, or "not a
// regular file" for anything at the path but a regular file, a symbolic
// link included (so that a name planted there cannot make the daemon empty
// another file).

#include "runtime/data_channel.h"
#include "runtime/file_channel.h"
#include "runtime/file_lock.h"

#include <cstdint>
#include <string>

namespace application {

// Before detaching: proves that takeLockFile can open (or create) and lock
// the file at path as things are now, by doing both and letting the lock go
// again. The lock does not survive fork, so the detached process takes it
// anew; meanwhile a file created here stays, as takeLockFile would create
// it, and an existing one keeps its content (the process id of the daemon
// that holds it).
void checkLockFileTakeable(const std::string& path);

// Takes the lock file for the rest of the process: held until it exits,
// across restarts, the lock released before the descriptor closes. The file
// then holds exactly "<pid>\n" of this process.
void takeLockFile(const std::string& path);

// The steps of both, for their tests.
//
// Opens the lock file read-write without truncating it, creating it when
// missing with mode 0604 whatever the umask. Nothing is written here.
void openLockFile(io::FileChannel& file, const std::string& path);
// The whole file's lock, now or never: a lock held by another process throws
// with the text for EACCES or EAGAIN.
io::FileLock lockLockFile(io::FileChannel& file, const std::string& path);
// Makes the locked file hold exactly "<pid>\n": a longer text written by an
// earlier process must not trail behind the new line. Truncating comes
// first.
void writeProcessId(io::ADataChannel& file, const std::string& path, uint32_t pid);

} // namespace application
