#include "runtime/replace_file.h"

#include "runtime/buffered_data_channel.h"
#include "runtime/exceptions.h"
#include "runtime/file_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#ifdef QRVD_TEST_RENAME_SEAM
#include <csignal>
#include <cstdlib>
#include <fstream>
#endif

namespace io {

namespace {

#ifdef QRVD_TEST_RENAME_SEAM
// For end-to-end tests only (a build of this file that the daemon links with
// QRVD_TEST_HOOKS): a crash at a chosen moment of a save. When the file that
// QRVD_TEST_KILL_AT_RENAME names holds a count n, it is taken (removed), and
// the process kills itself on entering the n-th rename from then on, with
// the temporary file complete beside the old one.
void beforeRename()
{
    static uint32_t renamesLeft = 0;
    const char* trigger = std::getenv("QRVD_TEST_KILL_AT_RENAME");
    if (renamesLeft == 0 && trigger != nullptr) {
        std::ifstream file(trigger);
        uint32_t count = 0;
        if (file >> count)
            renamesLeft = count;
        if (file.is_open())
            ::unlink(trigger);
    }
    if (renamesLeft != 0 && --renamesLeft == 0)
        std::raise(SIGKILL);
}
#else
void beforeRename() {}
#endif

constexpr uint32_t writeBufferSize = 8192;
// The data of one device and one SIM: for the daemon's eyes only.
constexpr int fileMode = 0600;

} // namespace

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

std::string temporaryPathOf(const std::string& path)
{
    return path + ".tmp";
}

void renameFile(const std::string& from, const std::string& to)
{
    beforeRename();
    if (std::rename(from.c_str(), to.c_str()) == -1)
        throwOSError(errno);
}

FileReplacement::FileReplacement(const std::string& path, bool sync,
                                 const std::function<void(io::IDataChannel&)>& write)
    : path_(path), sync_(sync)
{
    const std::string temporary = temporaryPathOf(path);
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
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : path_(std::move(other.path_)), sync_(other.sync_), pending_(other.pending_)
{
    other.pending_ = false;
}

FileReplacement::~FileReplacement()
{
    if (pending_)
        ::unlink(temporaryPathOf(path_).c_str());
}

void FileReplacement::commit()
{
    renameFile(temporaryPathOf(path_), path_);
    pending_ = false;
    if (sync_)
        syncFolder(path_);
}

void replaceFile(const std::string& path, bool sync, const std::function<void(io::IDataChannel&)>& write)
{
    FileReplacement(path, sync, write).commit();
}

} // namespace io
