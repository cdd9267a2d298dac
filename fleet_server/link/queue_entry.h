#pragma once
// One message waiting for the fleet-server link or waiting for its
// acknowledgement.

#include "runtime/buffer.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <deque>

namespace kavrin {
namespace detail {

struct QueueEntry {
    // 0: the server acknowledges it (sent as acknowledged data); anything
    // else: sent once as plain data.
    uint32_t flag = 0;
    // One encoded message, shared with the sender and never changed.
    boost::shared_ptr<Buffer> message;
};

// Oldest first.
using MessageQueue = std::deque<QueueEntry>;

} // namespace detail
} // namespace kavrin
