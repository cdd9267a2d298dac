#pragma once
// For tests only: records the renames and the syncs that the code under test
// makes, so that a test can check that a crash-safe save puts the renamed
// file's folder entry on the storage too (a killed process keeps the page
// cache, so only the calls show it). The test program is linked with
// -Wl,--wrap=rename, --wrap=fsync and --wrap=fdatasync; include this from one
// file per program.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
int __real_rename(const char* from, const char* to);
int __real_fsync(int descriptor);
int __real_fdatasync(int descriptor);
}

namespace sync_calls {

struct Call {
    enum Kind { Rename, SyncFile, SyncFolder } kind;
    std::string renamedTo; // Rename
    dev_t device = 0;      // SyncFile and SyncFolder: what was synced
    ino_t inode = 0;
};

inline std::vector<Call> recorded;

inline void recordSync(int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return;
    Call call{S_ISDIR(status.st_mode) ? Call::SyncFolder : Call::SyncFile, {}, status.st_dev, status.st_ino};
    recorded.push_back(call);
}

// Whether the call synced the file or folder at path.
inline bool synced(const Call& call, const std::string& path)
{
    struct stat status {};
    return call.kind != Call::Rename && ::stat(path.c_str(), &status) == 0 && status.st_dev == call.device &&
           status.st_ino == call.inode;
}

// Whether the calls recorded replaced the file at path crash-safely: the new
// file synced before it was renamed to path, and path's folder synced after.
inline ::testing::AssertionResult replacedCrashSafely(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    size_t rename = recorded.size();
    for (size_t i = 0; i < recorded.size(); ++i)
        if (recorded[i].kind == Call::Rename && recorded[i].renamedTo == path)
            rename = i;
    if (rename == recorded.size())
        return ::testing::AssertionFailure() << "nothing was renamed to " << path;
    bool fileSynced = false;
    for (size_t i = 0; i < rename; ++i)
        fileSynced = fileSynced || synced(recorded[i], path);
    bool folderSynced = false;
    for (size_t i = rename + 1; i < recorded.size(); ++i)
        folderSynced = folderSynced || synced(recorded[i], folder);
    if (!fileSynced)
        return ::testing::AssertionFailure() << path << " was not synced before its rename";
    if (!folderSynced)
        return ::testing::AssertionFailure() << "the folder of " << path << " was not synced after the rename";
    return ::testing::AssertionSuccess();
}

} // namespace sync_calls

extern "C" {

int __wrap_rename(const char* from, const char* to)
{
    const int result = __real_rename(from, to);
    if (result == 0)
        sync_calls::recorded.push_back({sync_calls::Call::Rename, to, 0, 0});
    return result;
}

int __wrap_fsync(int descriptor)
{
    sync_calls::recordSync(descriptor);
    return __real_fsync(descriptor);
}

int __wrap_fdatasync(int descriptor)
{
    sync_calls::recordSync(descriptor);
    return __real_fdatasync(descriptor);
}

} // extern "C"
