/*
 * Reads the integer at key 0 from a message, decoding an encoded buffer first. It scans a message
 * queue from its back for the newest entry with flag 0 whose message decodes and carries one.
 */
#include "daemon/message_reference_queue.h"

#include "fleet_server/message_node.h"
#include "runtime/exceptions.h"

#include <boost/pointer_cast.hpp>

namespace application {

std::optional<uint32_t> referenceOf(const kavrin::Message& message)
{
    if (!message.has(0))
        return std::nullopt;
    const auto node = boost::dynamic_pointer_cast<kavrin::IntegerMessageNode>(message.get(0));
    if (!node)
        return std::nullopt;
    return static_cast<uint32_t>(node->value());
}

std::optional<uint32_t> referenceIn(const Buffer& encoded)
{
    kavrin::Message message(0);
    try {
        message.fromBuffer(encoded);
    } catch (const ParseException&) {
        return std::nullopt;
    }
    return referenceOf(message);
}

std::optional<uint32_t> newestReferenceIn(const kavrin::detail::MessageQueue& queue)
{
    // Queued in the order they were sent: the newest is the last one.
    for (auto entry = queue.rbegin(); entry != queue.rend(); ++entry) {
        // Entries with a nonzero flag or no buffer are passed over without decoding.
        if (entry->flag != 0 || !entry->message)
            continue;
        if (const std::optional<uint32_t> reference = referenceIn(*entry->message))
            return reference;
    }
    return std::nullopt;
}

} // namespace application
