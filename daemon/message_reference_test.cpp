#include "daemon/message_reference.h"

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(MessageReferenceTest, CountsUpAndWrapsPastTheHighestToOneNeverZero)
{
    const struct {
        uint32_t reference;
        uint32_t next;
    } cases[] = {{0, 1}, {1, 2}, {32765, 32766}, {32766, 1}, {32767, 1}, {UINT32_MAX, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.next, nextMessageReference(c.reference)) << "after " << c.reference;
}

} // namespace
} // namespace application
