#include "fleet_server/link/queue_file.h"

#include "runtime/archive.h"
#include "runtime/buffered_data_channel.h"
#include "runtime/exceptions.h"
#include "runtime/file_channel.h"

#include <boost/make_shared.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace kavrin {
namespace detail {

const std::string messageQueueFileId = "QRVMQ-1";

namespace {

constexpr uint32_t fileBufferSize = 8192;

// The file holds what the daemon sends in the device's name.
constexpr int fileMode = 0600;

void removeIfPresent(const std::string& path)
{
    if (::unlink(path.c_str()) == -1 && errno != ENOENT)
        throwOSError(errno);
}

std::string folderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename in the folder survive a power loss.
void syncFolder(const std::string& path)
{
    io::FileChannel folder(folderOf(path), O_RDONLY | O_DIRECTORY | O_NOCTTY, 0);
    folder.sync(true);
    folder.close();
}

void writeEntries(szn::AOutputArchive& archive, const MessageQueue& queue)
{
    for (const QueueEntry& entry : queue) {
        archive.writeUInt32(entry.flag);
        archive.save(*entry.message);
    }
}

void writeFile(io::FileChannel& file, const MessageQueue& inFlight, const MessageQueue& waiting)
{
    io::BufferedDataChannel buffered(file, fileBufferSize, 0);
    szn::DataChannelOutputArchive archive(buffered);
    szn::writeFileId(archive, messageQueueFileId);
    archive.writeUInt32(static_cast<uint32_t>(inFlight.size() + waiting.size()));
    writeEntries(archive, inFlight);
    writeEntries(archive, waiting);
    // The buffered channel's destructor cannot report a failed last write.
    buffered.flush();
}

} // namespace

void saveMessageQueue(const std::string& path, const MessageQueue& inFlight, const MessageQueue& waiting,
                      bool sync)
{
    // A fresh file, so that neither a left-over from an interrupted save nor
    // anything placed under that name decides the new file's mode or target.
    const std::string temporary = path + ".tmp";
    removeIfPresent(temporary);
    io::FileChannel file(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, fileMode);
    try {
        writeFile(file, inFlight, waiting);
        if (sync)
            file.sync(true);
        file.close();
        if (::rename(temporary.c_str(), path.c_str()) == -1)
            throwOSError(errno);
    } catch (...) {
        try {
            file.close();
        } catch (...) {
        }
        ::unlink(temporary.c_str());
        throw;
    }
    if (sync)
        syncFolder(path);
}

void loadMessageQueue(const std::string& path, MessageQueue& queue)
{
    queue.clear();
    io::FileChannel file(path, O_RDONLY | O_NOCTTY, 0);
    io::BufferedDataChannel buffered(file, 0, fileBufferSize);
    szn::DataChannelInputArchive archive(buffered);
    szn::readFileId(archive, messageQueueFileId);
    const uint32_t count = archive.readUInt32();
    for (uint32_t i = 0; i < count; ++i) {
        QueueEntry entry;
        entry.flag = archive.readUInt32();
        entry.message = boost::make_shared<Buffer>(0, 200);
        archive.load(*entry.message);
        queue.push_back(entry);
    }
}

} // namespace detail
} // namespace kavrin
