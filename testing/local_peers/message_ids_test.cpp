/*
 * Checks both id tables through their lookups. Every int8_t id from -128 to 127 is asked for a
 * name, and no name may turn up twice. The count of distinct names must equal the table's rows (57
 * for the UI, 11 for the modem), and a known gap id (14, 12) must give nullptr.
 */
#include "testing/local_peers/message_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Every id of a protocol, with its class name; one id no class has.
template <typename NameOf>
void expectTable(NameOf nameOf, size_t classes, int64_t unused)
{
    std::set<std::string> names;
    for (int64_t id = -128; id < 128; ++id) {
        if (const char* name = nameOf(id)) {
            EXPECT_TRUE(names.insert(name).second) << name << " has two ids";
        }
    }
    EXPECT_EQ(classes, names.size());
    EXPECT_EQ(nullptr, nameOf(unused));
}

} // namespace

TEST(MessageIds, EveryClassOfEachProtocolHasOneIdAndName)
{
    expectTable(local_peers::uiMessageName, 57, 14);
    EXPECT_STREQ("DorvikInitMorvaneAction", local_peers::uiMessageName(local_peers::ui::initFromDaemon));
    EXPECT_STREQ("RequestPrivacyStateAction", local_peers::uiMessageName(62));
    expectTable(local_peers::modemMessageName, 11, 12);
    EXPECT_STREQ("ParameterReport", local_peers::modemMessageName(local_peers::modem::parameter));
}
