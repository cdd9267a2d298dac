#include "daemon/message_reference_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace application {
namespace {

using ::testing::ElementsAreArray;

std::vector<uint32_t> contentOf(const ring_buffer<uint32_t>& ring)
{
    return std::vector<uint32_t>(ring.begin(), ring.end());
}

std::vector<uint32_t> counting(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> references;
    for (uint32_t i = 0; i < count; ++i)
        references.push_back(first + i);
    return references;
}

class ReceivedReferencesTest : public ::testing::Test {
protected:
    // How many of the references are taken as new.
    size_t takeAll(const std::vector<uint32_t>& references, bool outermost = true)
    {
        size_t taken = 0;
        for (const uint32_t reference : references)
            taken += history.take(reference, outermost);
        return taken;
    }

    ring_buffer<uint32_t> stored;
    ReceivedReferences history{stored};
};

TEST_F(ReceivedReferencesTest, TheRunningDaemonKnowsFarMoreRepeatsThanTheDatabaseKeeps)
{
    EXPECT_EQ(1000u, takeAll(counting(1, 1000)));
    EXPECT_EQ(0u, takeAll(counting(1, 1000))) << "every one a repeat";
    // Past what is remembered, the oldest is new again.
    EXPECT_EQ(ReceivedReferences::rememberedLength, takeAll(counting(2000, ReceivedReferences::rememberedLength)));
    EXPECT_TRUE(history.take(1, true));
}

TEST_F(ReceivedReferencesTest, ASaveStoresTheOutstandingReferencesAsTheNewest)
{
    // Twenty units, then forty messages inside others: the units' references
    // must survive a kill, the others only as far as room is left.
    takeAll(counting(1, 20));
    takeAll(counting(100, 40), false);
    history.prepareSave();
    std::vector<uint32_t> expected = counting(128, 12);
    const std::vector<uint32_t> units = counting(1, 20);
    expected.insert(expected.end(), units.begin(), units.end());
    EXPECT_THAT(contentOf(stored), ElementsAreArray(expected));

    // Written, they age like any other.
    history.acknowledgementsWritten();
    history.prepareSave();
    EXPECT_THAT(contentOf(stored), ElementsAreArray(counting(108, 32)));
}

TEST_F(ReceivedReferencesTest, NoFurtherUnitWhileTheStoredLengthIsOutstanding)
{
    takeAll(counting(1, ReceivedReferences::storedLength - 1));
    takeAll(counting(100, 10), false);
    EXPECT_TRUE(history.takesUnit()) << "messages inside others are covered by theirs";
    // A repeat is owed an acknowledgement again; a second copy of it is no
    // further unit to store.
    EXPECT_FALSE(history.take(5, true));
    EXPECT_TRUE(history.takesUnit());
    EXPECT_FALSE(history.take(ReceivedReferences::storedLength - 1, true));
    EXPECT_TRUE(history.takesUnit());
    EXPECT_TRUE(history.take(500, true));
    EXPECT_FALSE(history.takesUnit());
    history.acknowledgementsWritten();
    EXPECT_TRUE(history.takesUnit());
}

TEST_F(ReceivedReferencesTest, TheLoadedHistoryIsTheNewestStoredLengthAndZeroEmptiesEverything)
{
    // A damaged database holding more than it should.
    for (uint32_t reference = 1; reference <= 40; ++reference)
        stored.pushBack(reference);
    history.loaded();
    EXPECT_EQ(0u, takeAll(counting(9, 32)));
    EXPECT_TRUE(history.take(8, true));

    EXPECT_TRUE(history.take(0, true));
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(history.takesUnit());
    EXPECT_EQ(33u, takeAll(counting(8, 33)));
}

} // namespace
} // namespace application
