#pragma once
// The calls the data files' saves, wipe and start make on the storage, and
// nothing else: the daemon's are the system's (system_files.h); a test's
// can record them and replay what a crash or a power cut leaves of them.
// Every failure throws (the system's: io::AOSException with its errno).

#include "runtime/data_channel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace application {

class FileSystem {
public:
    using Writer = std::function<void(io::IDataChannel&)>;

    virtual ~FileSystem() = default;

    // Creates a file at path that is not there yet (mode 0600) and fills it
    // through write; its data reach the storage with syncFile, its name
    // with its folder's sync.
    virtual void writeNew(const std::string& path, const Writer& write) = 0;
    // Puts the file's data on the storage (fsync).
    virtual void syncFile(const std::string& path) = 0;
    // Overwrites the file's first byte and puts it on the storage
    // (fdatasync).
    virtual void overwriteFirstByte(const std::string& path, uint8_t byte) = 0;
    virtual void rename(const std::string& from, const std::string& to) = 0;
    // Removes the name; false when nothing was there.
    virtual bool remove(const std::string& path) = 0;
    // Puts the names in the folder on the storage: what was created,
    // renamed and removed in it.
    virtual void syncFolder(const std::string& folder) = 0;
    // Whether anything is at path (never followed).
    virtual bool exists(const std::string& path) = 0;
    // The bytes of the regular file at path; none for nothing there,
    // anything else there, or a file that cannot be read.
    virtual std::optional<std::vector<uint8_t>> read(const std::string& path) = 0;
};

} // namespace application
