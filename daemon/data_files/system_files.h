/*
 * Carries out FileSystem's calls directly on POSIX files through io::FileChannel. writeNew creates
 * its file exclusively with mode 0600, while a missing file makes remove return false and read
 * return nullopt instead of throwing.
 */
#pragma once
// The data files' calls as the system makes them.

#include "daemon/data_files/file_system.h"

namespace application {

class SystemFiles : public FileSystem {
public:
    void writeNew(const std::string& path, const Writer& write) override;
    void syncFile(const std::string& path) override;
    void overwriteFirstByte(const std::string& path, uint8_t byte) override;
    void rename(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;
    void syncFolder(const std::string& folder) override;
    bool exists(const std::string& path) override;
    std::optional<std::vector<uint8_t>> read(const std::string& path) override;
};

} // namespace application
