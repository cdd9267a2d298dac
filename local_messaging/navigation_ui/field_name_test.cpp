/*
 * Checks that makeFieldName joins prefix and name, cuts the result to 32 characters and returns
 * the buffer it was given, and that PrefixedNames composes each name under its prefix.
 */
#include "local_messaging/navigation_ui/field_name.h"

#include <gtest/gtest.h>

#include <string>

namespace jivora {
namespace {

struct NameCase {
    std::string prefix;
    std::string name;
    std::string expected;
};

TEST(MakeFieldName, ComposesPrefixAndNameWithinThirtyTwoCharacters)
{
    const std::string thirty(30, 'p');
    const std::string thirtyTwo(32, 'p');
    // A 30-character prefix leaves room for two letters of "Lat"; a prefix of 32 or more fills the
    // buffer alone, so the name is dropped.
    const NameCase cases[] = {
        {"Order_", "Id", "Order_Id"},
        {"Order_Dest_", "Long", "Order_Dest_Long"},
        {"", "Lat", "Lat"},
        {"Msg_", "", "Msg_"},
        {thirty, "Lat", thirty + "La"},
        {thirtyTwo, "Lat", thirtyTwo},
        {thirtyTwo + "overflow", "Lat", thirtyTwo},
        {"P_", std::string(40, 'n'), "P_" + std::string(30, 'n')},
    };
    for (const NameCase& c : cases) {
        FieldNameBuffer buffer;
        const char* composed = makeFieldName(buffer, c.prefix.c_str(), c.name.c_str());
        // The result is the caller's buffer itself, not a copy.
        EXPECT_EQ(composed, &buffer[0]);
        EXPECT_EQ(composed, c.expected) << "prefix " << c.prefix << ", name " << c.name;
    }
}

TEST(PrefixedNames, ComposesEachNameUnderItsPrefix)
{
    PrefixedNames names("UDst_");
    EXPECT_STREQ(names("Lat"), "UDst_Lat");
    EXPECT_STREQ(names("Long"), "UDst_Long");
}

} // namespace
} // namespace jivora
