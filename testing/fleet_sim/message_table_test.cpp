/*
 * Checks the message table against the id range it must cover and tests name lookup, including ids
 * that have no message.
 */
#include "testing/fleet_sim/message_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fleetsim {
namespace {

// 0x1401 to 0x1430 spans 48 ids; leaving out 0x1423 and 0x142D gives the 46 entries, and the equal
// set sizes show that no id or name repeats.
TEST(MessageTable, CoversEveryIdFrom0x1401To0x1430ButTwo) {
    std::set<uint16_t> seen;
    std::set<std::string> names;
    for (const MessageInfo& info : kMessages) {
        seen.insert(info.id);
        names.insert(info.name);
    }
    EXPECT_EQ(kMessageCount, 46u);
    EXPECT_EQ(seen.size(), kMessageCount);
    EXPECT_EQ(names.size(), kMessageCount);
    for (uint16_t id = 0x1401; id <= 0x1430; ++id) {
        // On failure the id is printed in hexadecimal.
        EXPECT_EQ(seen.count(id), (id == 0x1423 || id == 0x142D) ? 0u : 1u) << std::hex << id;
    }
}

TEST(MessageTable, FindsNamesById) {
    EXPECT_STREQ(messageName(ids::OrderMsg), "OrderMsg");
    EXPECT_EQ(ids::OrderMsg, 0x1403);
    EXPECT_STREQ(messageName(0x1401), "ErrorMsg");
    EXPECT_STREQ(messageName(0x1430), "PowerReportCfgMsg");
    EXPECT_STREQ(messageName(ids::ConfigurationAckMsg), "ConfigurationAckMsg");
    EXPECT_EQ(messageName(0x1423), nullptr);
    // 0x1400 lies just below the covered range.
    EXPECT_EQ(messageName(0x1400), nullptr);
}

} // namespace
} // namespace fleetsim
