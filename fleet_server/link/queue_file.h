#pragma once
// The message-queue file: the messages the fleet server has not acknowledged
// yet, kept across restarts of the daemon. Layout: "QRVMQ-1" and 0x04, the
// entry count, then per entry its flag and its message as a Buffer record
// (the first record behind Buffer's type header), little-endian throughout.

#include "fleet_server/link/queue_entry.h"

#include "runtime/data_channel.h"

#include <string>

namespace kavrin {
namespace detail {

extern const std::string messageQueueFileId;

// The file's bytes: the messages in flight followed by the waiting ones, so
// that a crash or power loss after the save loses neither.
void writeMessageQueue(io::IDataChannel& file, const MessageQueue& inFlight, const MessageQueue& waiting);

// Replaces the file with writeMessageQueue's bytes. The new file is written
// beside the old one and renamed over it: a failed save throws and leaves the
// previous file as it was. With sync, the data and the rename are on the disk
// before the call returns. The file is readable by the owner only. The
// daemon's own saves go through its data files' room
// (daemon/data_files/data_files.h).
void saveMessageQueue(const std::string& path, const MessageQueue& inFlight, const MessageQueue& waiting,
                      bool sync);

// Empties the queue, then appends the file's entries that ask for
// acknowledgement, in order; the others are skipped. A missing or
// damaged file throws, and so does anything at the path but a regular file
// (without waiting on a FIFO or device); what was read before the failure
// stays queued.
void loadMessageQueue(const std::string& path, MessageQueue& queue);
// The same from a channel that holds the file's bytes.
void loadMessageQueue(io::IDataChannel& file, MessageQueue& queue);

} // namespace detail
} // namespace kavrin
