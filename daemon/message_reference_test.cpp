#include "daemon/message_reference.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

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

// Hands out count references as the controller does; the last one.
uint32_t handOut(OutgoingReferences& references, uint32_t count)
{
    uint32_t reference = 0;
    for (uint32_t i = 0; i < count; ++i) {
        reference = references.next();
        references.taken();
    }
    return reference;
}

TEST(OutgoingReferencesTest, TheStoredNumberRunsABlockAheadAndEachNewBlockWaitsForASave)
{
    uint32_t stored = 0;
    OutgoingReferences references(stored);
    references.start(std::nullopt);
    EXPECT_FALSE(references.reservationUnsaved());

    EXPECT_EQ(0u, references.next()) << "the first after a clear";
    EXPECT_EQ(OutgoingReferences::blockSize, stored);
    EXPECT_TRUE(references.reservationUnsaved());
    EXPECT_TRUE(references.takeNewReservation());
    EXPECT_FALSE(references.takeNewReservation()) << "told once";
    references.taken();
    references.saved();

    // The rest of the block goes without a new reservation.
    EXPECT_EQ(OutgoingReferences::blockSize - 1, handOut(references, OutgoingReferences::blockSize - 1));
    EXPECT_FALSE(references.reservationUnsaved());
    EXPECT_FALSE(references.takeNewReservation());
    EXPECT_EQ(OutgoingReferences::blockSize, references.next());
    EXPECT_TRUE(references.reservationUnsaved());
    EXPECT_EQ(2 * OutgoingReferences::blockSize, stored);
}

TEST(OutgoingReferencesTest, ARestartHandsOutNothingBelowTheStoredNumber)
{
    uint32_t stored = 0;
    std::set<uint32_t> handedOut;
    for (int run = 0; run < 3; ++run) {
        // Each run is killed somewhere inside its block, after its save.
        OutgoingReferences references(stored);
        references.start(std::nullopt);
        for (uint32_t i = 0; i < 10u + run * 50u; ++i) {
            EXPECT_TRUE(handedOut.insert(references.next()).second) << "run " << run;
            references.taken();
            references.saved();
        }
    }
}

TEST(OutgoingReferencesTest, TheReferencesWrapPastTheHighestToOne)
{
    uint32_t stored = highestMessageReference - 2;
    OutgoingReferences references(stored);
    references.start(std::nullopt);
    EXPECT_EQ(highestMessageReference - 2, references.next());
    EXPECT_EQ(OutgoingReferences::blockSize - 2, stored) << "the block reaches past the wrap";
    EXPECT_EQ(1u, handOut(references, 4));
}

TEST(OutgoingReferencesTest, AtTheStartTheStoredNumberMovesPastTheNewestQueuedReferenceWhenBehindIt)
{
    const struct {
        uint32_t stored;
        std::optional<uint32_t> newestQueued;
        uint32_t first; // the first reference handed out
        bool moved;     // the stored number changed: the database must be written
    } cases[] = {
        {100, std::nullopt, 100, false},
        {100, 40, 100, false},   // the database is newer than the queue
        {100, 99, 100, false},   // the newest queued is the last one before it
        {100, 100, 101, true},   // a database a block behind the queue
        {100, 163, 164, true},
        {0, 5, 6, true},         // a database written before the first block
        {3, 32760, 3, false},    // ahead across the wrap
        {32760, 3, 4, true},     // behind across the wrap
        {32760, highestMessageReference, 1, true},
        // The highest reference is a valid stored number, not a damaged one.
        {highestMessageReference, std::nullopt, highestMessageReference, false},
        {highestMessageReference, 32700, highestMessageReference, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", newest queued " << c.newestQueued.value_or(0));
        uint32_t stored = c.stored;
        OutgoingReferences references(stored);
        EXPECT_EQ(c.moved, references.start(c.newestQueued));
        EXPECT_EQ(c.first, references.next());
        references.taken();
        EXPECT_EQ(nextMessageReference(c.first), references.next()) << "carries on";
    }
}

// A damaged database's number is never handed out: the first reference is
// one the server can take, and the block reserved with it is in range.
TEST(OutgoingReferencesTest, AStoredNumberAboveTheHighestIsBroughtIntoRangeAtTheStart)
{
    const struct {
        uint32_t stored;
        std::optional<uint32_t> newestQueued;
        uint32_t first;
    } cases[] = {
        {highestMessageReference + 1, std::nullopt, 0}, // the server forgets its history
        {UINT32_MAX, std::nullopt, 0},
        {40000, 20000, 20001}, // the queue's references go on
        {40000, 100, 101},
        {40000, highestMessageReference, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", newest queued " << c.newestQueued.value_or(0));
        uint32_t stored = c.stored;
        OutgoingReferences references(stored);
        EXPECT_TRUE(references.start(c.newestQueued)) << "a damaged number is replaced on disk";
        EXPECT_EQ(c.first, references.next());
        EXPECT_LE(stored, highestMessageReference);
        references.taken();
        EXPECT_EQ(nextMessageReference(c.first), references.next());
    }
}

} // namespace
} // namespace application
