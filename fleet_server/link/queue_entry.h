#pragma once
// One message waiting for the fleet-server link or waiting for its
// acknowledgement.

#include "runtime/buffer.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <array>
#include <deque>

namespace kavrin {
namespace detail {

// Who made a message go, which decides whether a limit may refuse it.
enum class Origin : uint8_t {
    // The device of its own accord (the driver, the model's reports): at most
    // the queue's limit of them wait; beyond it they are refused.
    Own,
    // An answer to a message the server sent, or what a link sends as it
    // comes up: never refused, as the server sent what makes them.
    Answer,
};

struct QueueEntry {
    // 0: the server acknowledges it (sent as acknowledged data); anything
    // else: sent once as plain data.
    uint32_t flag = 0;
    // One encoded message, shared with the sender and never changed.
    boost::shared_ptr<Buffer> message;
    // Neither is kept in the queue file: a loaded message counts as the
    // device's own, and the owner marks what empties the server's history.
    Origin origin = Origin::Own;
    // It carries reference 0, which empties the server's history of
    // references: taken as new every time it arrives.
    bool startsHistory = false;
    // A second copy of a unit in flight, written only to draw the server's
    // acknowledgement of the first (outgoing_flow.h); kept in no file.
    bool probe = false;
    // The entry's bytes before its message's own as the queue file holds
    // them, made by the first save that writes it (queue_file.cpp); a length
    // of 0 for not yet.
    mutable std::array<uint8_t, 16> filePrefix = {};
    mutable uint8_t filePrefixLength = 0;
};

// Oldest first.
using MessageQueue = std::deque<QueueEntry>;

} // namespace detail
} // namespace kavrin
