#include "daemon/message_reference_queue.h"

#include "fleet_server/message.h"
#include "fleet_server/message_node.h"
#include "runtime/exceptions.h"

#include <boost/pointer_cast.hpp>

namespace application {

std::optional<uint32_t> newestReferenceIn(const kavrin::detail::MessageQueue& queue)
{
    // Queued in the order they were sent: the newest is the last one.
    for (auto entry = queue.rbegin(); entry != queue.rend(); ++entry) {
        if (entry->flag != 0 || !entry->message)
            continue;
        kavrin::Message message(0);
        try {
            message.fromBuffer(*entry->message);
        } catch (const ParseException&) {
            continue;
        }
        if (!message.has(0))
            continue;
        const auto reference = boost::dynamic_pointer_cast<kavrin::IntegerMessageNode>(message.get(0));
        if (reference)
            return static_cast<uint32_t>(reference->value());
    }
    return std::nullopt;
}

} // namespace application
