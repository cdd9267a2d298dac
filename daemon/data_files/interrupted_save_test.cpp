/*
 * Walks every pair of new-file states through atStart and checks all four decision flags against a
 * table.
 */
#include "daemon/data_files/interrupted_save.h"

#include <gtest/gtest.h>

namespace application {
namespace {

TEST(InterruptedSaveTest, OnlyAWholeNewFileWhosePartnerIsGoneIsFinished)
{
    using N = NewFile;
    const struct {
        NewFile queue;
        NewFile database;
        AtStart expected; // finish queue, database; mark queue, database
    } cases[] = {
        {N::None, N::None, {}},
        {N::Whole, N::None, {true, false, false, false}},
        {N::None, N::Whole, {false, true, false, false}},
        // Both ready, neither renamed: the save never happened.
        {N::Whole, N::Whole, {false, false, true, true}},
        // The partner not ready: neither renamed.
        {N::Whole, N::Partial, {false, false, true, false}},
        {N::Partial, N::Whole, {false, false, false, true}},
        {N::Partial, N::None, {}},
        {N::None, N::Partial, {}},
        {N::Partial, N::Partial, {}},
    };
    // The nine rows cover each combination of the three states for queue and database.
    for (const auto& c : cases) {
        // The enum's position names the case: None 0, Partial 1, Whole 2.
        SCOPED_TRACE(testing::Message() << "queue " << static_cast<int>(c.queue) << ", database "
                                        << static_cast<int>(c.database));
        const AtStart decision = atStart(c.queue, c.database);
        // Each flag is compared alone, as AtStart has no equality operator.
        EXPECT_EQ(c.expected.finishQueue, decision.finishQueue);
        EXPECT_EQ(c.expected.finishDatabase, decision.finishDatabase);
        EXPECT_EQ(c.expected.markQueueUnfinished, decision.markQueueUnfinished);
        EXPECT_EQ(c.expected.markDatabaseUnfinished, decision.markDatabaseUnfinished);
    }
}

} // namespace
} // namespace application
