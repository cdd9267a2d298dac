/*
 * Finishes a save that stopped between the queue file's rename and the database's. It renames the
 * new database file over the old one only when no queue .tmp entry remains, the new file is a
 * regular file, and it loads as a database.
 */
#include "daemon/interrupted_save.h"

#include "daemon/save_failure.h"
#include "model/model.h"
#include "runtime/replace_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace application {

namespace {

// Uses lstat, so any entry at the path counts, even a symbolic link whose target is gone.
bool isThere(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Uses lstat rather than stat, so a symbolic link is never taken for a regular file, even when it
// points at one.
bool isRegularFile(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A crash while the database was written leaves it cut short.
bool readsWhole(const std::string& path)
{
    try {
        Model model;
        model.load(path);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void finishInterruptedSave(const std::string& database, const std::string& messageQueue)
{
    const std::string newDatabase = database + ".tmp";
    // A queue .tmp entry of any kind means the queue's rename had not happened, so taking the new
    // database would mix two saves.
    if (isThere(messageQueue + ".tmp") || !isRegularFile(newDatabase) || !readsWhole(newDatabase))
        return;
    try {
        if (std::rename(newDatabase.c_str(), database.c_str()) == -1)
            throw std::runtime_error(std::strerror(errno));
        io::syncFolder(database);
    } catch (const std::exception& failure) {
        // Both a failed rename, carrying errno's text, and a failed folder sync become one save
        // failure naming the database path.
        throw saveFailureAt(database, failure.what());
    }
}

} // namespace application
