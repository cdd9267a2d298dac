#pragma once
// The message-queue file: the messages the fleet server has not acknowledged
// yet, kept across restarts of the daemon. Layout: "QRVMQ-1" and 0x04, the
// entry count, then per entry its flag and its message as a Buffer record
// (the first record behind Buffer's type header), little-endian throughout.

#include "fleet_server/link/queue_entry.h"

#include <functional>
#include <string>

namespace kavrin {
namespace detail {

extern const std::string messageQueueFileId;

// Replaces the file with the messages in flight followed by the waiting ones,
// so that a crash or power loss after the save loses neither. The new file is
// written beside the old one and renamed over it: a failed save throws and
// leaves the previous file as it was. With sync, the data and the rename are
// on the disk before the call returns. The file is readable by the owner
// only. beforeCommit runs once the new file is complete beside the old one,
// before the rename; what it throws leaves the previous file.
void saveMessageQueue(const std::string& path, const MessageQueue& inFlight, const MessageQueue& waiting,
                      bool sync, const std::function<void()>& beforeCommit = {});

// Empties the queue, then appends the file's entries that ask for
// acknowledgement, in order; the others are skipped. A missing or
// damaged file throws, and so does anything at the path but a regular file
// (without waiting on a FIFO or device); what was read before the failure
// stays queued.
void loadMessageQueue(const std::string& path, MessageQueue& queue);

} // namespace detail
} // namespace kavrin
