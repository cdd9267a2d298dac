/*
 * Tests EntityMap with Status and TextMessage records. Inserting keeps the first record of an id,
 * and iteration ascends by id. Saving two status maps and a text-message map into one archive
 * writes each class header only at its first use. Loading replaces the content, keeps the first
 * record of a repeated id and, when the input ends early, keeps the records read completely before
 * the exception.
 */
#include "model/entity_map.h"

#include "model/archive_test_support.h"
#include "model/status.h"
#include "model/text_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using application::EntityMap;
using application::Status;
using application::TextMessage;
using testing::ElementsAre;
using testing::Pair;
using testing_archive::concat;
using testing_archive::hexBytes;

using Statuses = EntityMap<Status>;

// Flattens the map into (id, text) pairs in iteration order, so ElementsAre checks both order and
// content.
std::vector<std::pair<uint32_t, std::string>> contents(const Statuses& statuses)
{
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const auto& entry : statuses)
        out.emplace_back(entry.first, entry.second.text);
    return out;
}

TEST(EntityMap, KeepsThePresentRecordOfAnIdAndWalksInIdOrder)
{
    Statuses statuses;
    EXPECT_TRUE(statuses.insert(Status(20, "late")).second);
    EXPECT_TRUE(statuses.insert(Status(3, "early")).second);
    EXPECT_FALSE(statuses.insert(Status(20, "replacement")).second);
    EXPECT_THAT(contents(statuses), ElementsAre(Pair(3u, "early"), Pair(20u, "late")));

    statuses.erase(3);
    EXPECT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses.find(3), statuses.end());
    EXPECT_EQ(statuses.find(20)->second.text, "late");
}

TEST(EntityMap, ListsShareTheirHeadersInOneArchive)
{
    Statuses orderStatuses;
    orderStatuses.insert(Status(2, "B"));
    orderStatuses.insert(Status(1, "A"));
    Statuses emptyList;
    EntityMap<TextMessage> messages;
    messages.insert(TextMessage(7));

    // Headers appear once per archive. The second status record and the empty second map repeat
    // none, so that map writes only its count, while the text-message map and its record types
    // bring their own.
    const auto bytes = concat({
        hexBytes("01 00 02000000"),                      // the status map, two records
        hexBytes("01 00 01 00 01000000 01 00 01000000 41"), // Status, Entity, id 1, string, "A"
        hexBytes("02000000 01000000 42"),                // id 2, "B": no headers again
        hexBytes("00000000"),                            // the second list: its count only
        hexBytes("01 00 01000000"),                      // the text-message map, one record
        hexBytes("01 00 01 00 07000000 00000000"),       // TextMessage, InboxEntity, id, empty text
        hexBytes("00000000 00000000 00000000 00"),       // the numbers, unread
    });
    testing_archive::MemoryOutput out;
    out.archive.save(orderStatuses);
    out.archive.save(emptyList);
    out.archive.save(messages);
    EXPECT_EQ(out.bytes(), bytes);

    testing_archive::MemoryInput in(bytes);
    Statuses loadedStatuses;
    Statuses loadedEmpty;
    // Filled beforehand to show that loading a count of zero clears what was there.
    loadedEmpty.insert(Status(9, "replaced"));
    EntityMap<TextMessage> loadedMessages;
    in.archive.load(loadedStatuses);
    in.archive.load(loadedEmpty);
    in.archive.load(loadedMessages);
    EXPECT_TRUE(in.atEnd());
    EXPECT_THAT(contents(loadedStatuses), ElementsAre(Pair(1u, "A"), Pair(2u, "B")));
    EXPECT_EQ(loadedEmpty.size(), 0u);
    ASSERT_EQ(loadedMessages.size(), 1u);
    EXPECT_EQ(loadedMessages.find(7)->second.id, 7u);
}

// A stored status map of the given records, ids and one-letter texts.
std::vector<uint8_t> storedStatuses(uint32_t count, const std::vector<std::pair<uint8_t, char>>& records)
{
    // Map header and a little-endian count, with the count only in the low byte, so callers stay
    // below 256.
    std::vector<uint8_t> bytes = {1, 0, static_cast<uint8_t>(count), 0, 0, 0};
    bool first = true;
    for (const auto& [id, letter] : records) {
        // Status and Entity headers go before the first record only, as the archive writes them.
        if (first)
            bytes.insert(bytes.end(), {1, 0, 1, 0});
        bytes.insert(bytes.end(), {id, 0, 0, 0});
        // The string's header, again before the first record only.
        if (first)
            bytes.insert(bytes.end(), {1, 0});
        // A text length of 1, then the letter.
        bytes.insert(bytes.end(), {1, 0, 0, 0, static_cast<uint8_t>(letter)});
        first = false;
    }
    return bytes;
}

TEST(EntityMap, LoadingKeepsTheFirstRecordOfARepeatedId)
{
    // Count 3 with id 5 twice: 'b' is dropped as a duplicate, and 4 sorts before 5.
    testing_archive::MemoryInput in(storedStatuses(3, {{5, 'a'}, {5, 'b'}, {4, 'c'}}));
    Statuses statuses;
    in.archive.load(statuses);
    EXPECT_THAT(contents(statuses), ElementsAre(Pair(4u, "c"), Pair(5u, "a")));
}

TEST(EntityMap, AFailedLoadKeepsTheRecordsReadCompletely)
{
    auto bytes = storedStatuses(3, {{1, 'a'}, {2, 'b'}, {3, 'c'}});
    // The load throws inside the third text after two records were inserted. The preloaded id 9 is
    // gone because load clears the map once it has read the count.
    bytes.pop_back(); // the third record ends inside its text
    testing_archive::MemoryInput in(bytes);
    Statuses statuses;
    statuses.insert(Status(9, "before"));
    EXPECT_THROW(in.archive.load(statuses), std::runtime_error);
    EXPECT_THAT(contents(statuses), ElementsAre(Pair(1u, "a"), Pair(2u, "b")));
}

} // namespace
