/*
 * Builds queue entries by encoding real messages, with or without a reference at key 0, and checks
 * newestReferenceIn on queues that mix flags, missing references and a buffer that does not
 * decode.
 */
#include "daemon/message_reference_queue.h"

#include "fleet_server/message.h"
#include "fleet_server/message_node.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

namespace application {
namespace {

using kavrin::detail::MessageQueue;
using kavrin::detail::QueueEntry;

QueueEntry entry(uint32_t flag, std::optional<uint32_t> reference)
{
    kavrin::Message message(0x1410);
    if (reference)
        message.set(0, boost::make_shared<kavrin::IntegerMessageNode>(*reference));
    // Key 1 is always set, so a message without a reference still has content.
    message.set(1, boost::make_shared<kavrin::IntegerMessageNode>(7));
    const auto buffer = boost::make_shared<Buffer>(0, 200);
    message.toBuffer(*buffer);
    return QueueEntry{flag, buffer};
}

QueueEntry undecodable()
{
    const auto buffer = boost::make_shared<Buffer>(0, 200);
    // A one-byte buffer that the cases expect not to decode. It is queued with flag 0, so only the
    // decode failure can be why it is passed over.
    buffer->append("\x14", 1);
    return QueueEntry{0, buffer};
}

TEST(MessageReferenceQueueTest, TheNewestIsTheLastAcknowledgedMessageThatCarriesOne)
{
    const struct {
        const char* what;
        MessageQueue queue;
        std::optional<uint32_t> newest;
    } cases[] = {
        {"an empty queue", {}, std::nullopt},
        {"in the order sent", {entry(0, 5), entry(0, 9), entry(0, 6)}, 6},
        {"a plain message passed over", {entry(0, 5), entry(1, std::nullopt)}, 5},
        {"one without a reference passed over", {entry(0, 5), entry(0, std::nullopt)}, 5},
        {"a damaged one passed over", {entry(0, 8), undecodable()}, 8},
        {"only plain messages", {entry(1, std::nullopt)}, std::nullopt},
    };
    // Each case's name goes into the failure message to show which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(c.newest, newestReferenceIn(c.queue)) << c.what;
}

} // namespace
} // namespace application
