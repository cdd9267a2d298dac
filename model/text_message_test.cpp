/*
 * Checks that a text message is marked read once, becomes deletable when read, dispatches to the
 * TextMessage visit, and archives to fixed bytes that load back to equal fields.
 */
#include "model/text_message.h"

#include "model/archive_test_support.h"

#include <gtest/gtest.h>

namespace {

using application::TextMessage;
using testing_archive::hexBytes;

TEST(TextMessage, IsMarkedReadOnce)
{
    TextMessage message(7);
    EXPECT_FALSE(message.isRead());
    EXPECT_FALSE(message.isDeletable());

    EXPECT_TRUE(message.markRead());
    EXPECT_TRUE(message.isRead());
    EXPECT_TRUE(message.isDeletable());
    EXPECT_NE(message.lastModified, 0u);

    // Zeroing lastModified shows that the refused second mark leaves it untouched.
    message.lastModified = 0;
    EXPECT_FALSE(message.markRead());
    EXPECT_EQ(message.lastModified, 0u);
}

TEST(TextMessage, AcceptCallsTheVisitForTextMessages)
{
    struct Visitor : application::IInboxEntityVisitor {
        const TextMessage* message = nullptr;
        void visit(const application::Order&) override { ADD_FAILURE(); }
        void visit(const TextMessage& m) override { message = &m; }
    } visitor;
    const TextMessage message(3);
    // Called through the base reference, so the virtual accept must choose the TextMessage
    // overload of visit.
    static_cast<const application::InboxEntity&>(message).accept(visitor);
    EXPECT_EQ(visitor.message, &message);
}

TEST(TextMessage, ArchiveForm)
{
    TextMessage message(9);
    message.text = "Hi";
    message.sequenceNumber = 3;
    message.receivedAt = 4;
    message.lastModified = 5;
    message.read = true;
    // After the leading bytes come the id 9, the text "Hi" with its length 2 before its two bytes,
    // then sequenceNumber, receivedAt and lastModified as four little-endian bytes each, and read
    // as the last byte.
    const auto bytes = hexBytes("01 00 01 00 01 00 09000000 01 00 02000000 4869"
                                "03000000 04000000 05000000 01");
    EXPECT_EQ(testing_archive::savedBytes(message), bytes);

    testing_archive::MemoryInput in(bytes);
    TextMessage loaded(0);
    in.archive.load(loaded);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(loaded.id, 9u);
    EXPECT_EQ(loaded.text, "Hi");
    EXPECT_EQ(loaded.sequenceNumber, 3u);
    EXPECT_EQ(loaded.receivedAt, 4u);
    EXPECT_EQ(loaded.lastModified, 5u);
    EXPECT_TRUE(loaded.read);
}

} // namespace
