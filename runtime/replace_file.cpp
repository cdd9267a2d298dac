#include "runtime/replace_file.h"

#include "runtime/buffered_data_channel.h"
#include "runtime/exceptions.h"
#include "runtime/file_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace io {

namespace {

constexpr uint32_t writeBufferSize = 8192;
// The data of one device and one SIM: for the daemon's eyes only.
constexpr int fileMode = 0600;

std::string folderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolder(const std::string& path)
{
    io::FileChannel folder(folderOf(path), O_RDONLY | O_DIRECTORY | O_NOCTTY, 0);
    folder.sync(true);
}

} // namespace

void replaceFile(const std::string& path, bool sync, const std::function<void(io::IDataChannel&)>& write)
{
    const std::string temporary = path + ".tmp";
    // A leftover of an interrupted save; created anew so that it has our mode.
    ::unlink(temporary.c_str());
    try {
        io::FileChannel file(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, fileMode);
        io::BufferedDataChannel buffered(file, writeBufferSize, 0);
        write(buffered);
        // Here, not in the destructor, which would drop a failed final write.
        buffered.flush();
        if (sync)
            file.sync(true);
        file.close();
        if (std::rename(temporary.c_str(), path.c_str()) == -1)
            throwOSError(errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (sync)
        syncFolder(path);
}

} // namespace io
