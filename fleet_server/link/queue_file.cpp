#include "fleet_server/link/queue_file.h"

#include "runtime/archive.h"
#include "runtime/buffered_data_channel.h"
#include "runtime/file_channel.h"
#include "runtime/replace_file.h"

#include <boost/make_shared.hpp>

#include <fcntl.h>

#include <algorithm>
#include <vector>

namespace kavrin {
namespace detail {

const std::string messageQueueFileId = "QRVMQ-1";

namespace {

constexpr uint32_t fileBufferSize = 8192;

// Collects what is written in memory.
class ImageArchive : public szn::AOutputArchive {
public:
    void write(const void* data, unsigned size) override
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        image.insert(image.end(), bytes, bytes + size);
    }

    std::vector<uint8_t> image;
};

// Writes the entry as the file holds it behind the first entry (whose record
// alone carries Buffer's type header). The bytes before the message's own
// are made once: a backlog that the window lets out a few at a time is
// rewritten by many saves.
void writeRecord(szn::AOutputArchive& archive, const QueueEntry& entry)
{
    if (entry.filePrefixLength == 0) {
        ImageArchive record;
        record.save(Buffer());
        const size_t header = record.image.size();
        record.writeUInt32(entry.flag);
        record.save(*entry.message);
        const size_t prefix = record.image.size() - header - entry.message->length();
        if (prefix > entry.filePrefix.size()) {
            archive.write(record.image.data() + header, static_cast<unsigned>(record.image.size() - header));
            return;
        }
        std::copy_n(record.image.begin() + static_cast<std::ptrdiff_t>(header), prefix, entry.filePrefix.begin());
        entry.filePrefixLength = static_cast<uint8_t>(prefix);
    }
    archive.write(entry.filePrefix.data(), entry.filePrefixLength);
    if (entry.message->length() != 0)
        archive.write(entry.message->data(), entry.message->length());
}

void writeEntries(szn::AOutputArchive& archive, const MessageQueue& queue, bool& first)
{
    for (const QueueEntry& entry : queue) {
        if (first) {
            archive.writeUInt32(entry.flag);
            archive.save(*entry.message);
            first = false;
        } else {
            writeRecord(archive, entry);
        }
    }
}

} // namespace

void writeMessageQueue(io::IDataChannel& file, const MessageQueue& inFlight, const MessageQueue& waiting)
{
    szn::DataChannelOutputArchive archive(file);
    szn::writeFileId(archive, messageQueueFileId);
    archive.writeUInt32(static_cast<uint32_t>(inFlight.size() + waiting.size()));
    bool first = true;
    writeEntries(archive, inFlight, first);
    writeEntries(archive, waiting, first);
}

void saveMessageQueue(const std::string& path, const MessageQueue& inFlight, const MessageQueue& waiting,
                      bool sync)
{
    io::replaceFile(path, sync,
                    [&](io::IDataChannel& channel) { writeMessageQueue(channel, inFlight, waiting); });
}

void loadMessageQueue(const std::string& path, MessageQueue& queue)
{
    queue.clear();
    // A FIFO or a device at the path is no file to read: it fails like a
    // damaged one instead of holding the daemon at start.
    io::FileChannel file;
    file.openRegular(path, O_RDONLY | O_NOCTTY, 0);
    io::BufferedDataChannel buffered(file, 0, fileBufferSize);
    loadMessageQueue(buffered, queue);
}

void loadMessageQueue(io::IDataChannel& file, MessageQueue& queue)
{
    queue.clear();
    szn::DataChannelInputArchive archive(file);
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
