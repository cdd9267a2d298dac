#pragma once
// The references that messages already carry.

#include "fleet_server/link/queue_entry.h"
#include "fleet_server/message.h"

#include <cstdint>
#include <optional>

namespace application {

// The message's reference (key 0); none when it carries none or carries it as
// anything but an integer.
std::optional<uint32_t> referenceOf(const kavrin::Message& message);

// The reference an encoded message carries; none when it carries none or
// does not decode.
std::optional<uint32_t> referenceIn(const Buffer& encoded);

// The reference of the newest message in the queue that asks for
// acknowledgement and carries one; none when there is no such message. A
// message that does not decode is passed over.
std::optional<uint32_t> newestReferenceIn(const kavrin::detail::MessageQueue& queue);

} // namespace application
