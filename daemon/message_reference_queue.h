#pragma once
// The references that queued messages already carry.

#include "fleet_server/link/queue_entry.h"

#include <cstdint>
#include <optional>

namespace application {

// The reference of the newest message in the queue that asks for
// acknowledgement and carries one; none when there is no such message. A
// message that does not decode is passed over.
std::optional<uint32_t> newestReferenceIn(const kavrin::detail::MessageQueue& queue);

} // namespace application
