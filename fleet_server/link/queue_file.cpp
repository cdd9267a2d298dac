#include "fleet_server/link/queue_file.h"

#include "runtime/archive.h"
#include "runtime/buffered_data_channel.h"
#include "runtime/file_channel.h"
#include "runtime/replace_file.h"

#include <boost/make_shared.hpp>

#include <fcntl.h>

namespace kavrin {
namespace detail {

const std::string messageQueueFileId = "QRVMQ-1";

namespace {

constexpr uint32_t fileBufferSize = 8192;

void writeEntries(szn::AOutputArchive& archive, const MessageQueue& queue)
{
    for (const QueueEntry& entry : queue) {
        archive.writeUInt32(entry.flag);
        archive.save(*entry.message);
    }
}

} // namespace

void saveMessageQueue(const std::string& path, const MessageQueue& inFlight, const MessageQueue& waiting,
                      bool sync)
{
    io::replaceFile(path, sync, [&](io::IDataChannel& channel) {
        szn::DataChannelOutputArchive archive(channel);
        szn::writeFileId(archive, messageQueueFileId);
        archive.writeUInt32(static_cast<uint32_t>(inFlight.size() + waiting.size()));
        writeEntries(archive, inFlight);
        writeEntries(archive, waiting);
    });
}

void loadMessageQueue(const std::string& path, MessageQueue& queue)
{
    queue.clear();
    // A FIFO or a device at the path is no file to read: it fails like a
    // damaged one instead of holding the daemon at start.
    io::FileChannel file;
    file.openRegular(path, O_RDONLY | O_NOCTTY, 0);
    io::BufferedDataChannel buffered(file, 0, fileBufferSize);
    szn::DataChannelInputArchive archive(buffered);
    szn::readFileId(archive, messageQueueFileId);
    const uint32_t count = archive.readUInt32();
    for (uint32_t i = 0; i < count; ++i) {
        QueueEntry entry;
        entry.flag = archive.readUInt32();
        entry.message = boost::make_shared<Buffer>(0, 200);
        archive.load(*entry.message);
        // A message sent without acknowledgement (a login) belonged to the
        // link of the run that saved it; the new link sends its own.
        if (entry.flag == 0)
            queue.push_back(entry);
    }
}

} // namespace detail
} // namespace kavrin
