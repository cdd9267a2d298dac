#include "daemon/data_files/system_files.h"

#include "runtime/buffered_data_channel.h"
#include "runtime/exceptions.h"
#include "runtime/file_channel.h"
#include "runtime/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace application {

namespace {

constexpr uint32_t bufferSize = 8192;
// The data of one device and one SIM: for the daemon's eyes only.
constexpr int fileMode = 0600;

} // namespace

void SystemFiles::writeNew(const std::string& path, const Writer& write)
{
    io::FileChannel file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, fileMode);
    io::BufferedDataChannel buffered(file, bufferSize, 0);
    write(buffered);
    // Here, not in the destructor, which would drop a failed final write.
    buffered.flush();
    // Started now, the writing of each new file of a save gets its blocks
    // at once: the first file's fsync then puts them all on the storage in
    // one journal commit, and the others' find little left to do.
    ::sync_file_range(file.descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
    file.close();
}

void SystemFiles::syncFile(const std::string& path)
{
    io::FileChannel file;
    file.openRegular(path, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
    file.sync(true);
    file.close();
}

void SystemFiles::overwriteFirstByte(const std::string& path, uint8_t byte)
{
    io::FileChannel file;
    file.openRegular(path, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
    const ssize_t written = ::pwrite(file.descriptor(), &byte, 1, 0);
    if (written == -1)
        throwOSError(errno);
    if (written != 1)
        throwOSError(EIO);
    file.sync(false);
    file.close();
}

void SystemFiles::rename(const std::string& from, const std::string& to)
{
    io::renameFile(from, to);
}

bool SystemFiles::remove(const std::string& path)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throwOSError(errno);
}

void SystemFiles::syncFolder(const std::string& folder)
{
    io::FileChannel channel(folder, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC, 0);
    channel.sync(true);
    channel.close();
}

bool SystemFiles::exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::optional<std::vector<uint8_t>> SystemFiles::read(const std::string& path)
{
    try {
        io::FileChannel file;
        file.openRegular(path, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
        std::vector<uint8_t> bytes;
        uint8_t block[bufferSize];
        for (int count; (count = file.read(block, sizeof block)) > 0;)
            bytes.insert(bytes.end(), block, block + count);
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace application
