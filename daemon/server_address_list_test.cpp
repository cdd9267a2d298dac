/*
 * Tests the address list by comparing text. texts turns each Address back into its toString form,
 * so expectations and failure output read as plain strings.
 */
#include "daemon/server_address_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace application {
namespace {

std::vector<std::string> texts(const std::vector<io::Address>& addresses)
{
    std::vector<std::string> result;
    for (const io::Address& address : addresses)
        result.push_back(address.toString());
    return result;
}

TEST(ServerAddressListTest, ConfiguredAddressesComeFirstThenTheGoodEntriesOfTheList)
{
    const std::vector<io::Address> configured{io::Address::parse("10.0.0.1:4000")};
    const struct {
        std::string list;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {"10.0.0.1:4000"}},
        {"192.168.1.2:5000|192.168.1.3:5001", {"10.0.0.1:4000", "192.168.1.2:5000", "192.168.1.3:5001"}},
        {" 192.168.1.2:5000 |\t192.168.1.3:5001\n", {"10.0.0.1:4000", "192.168.1.2:5000", "192.168.1.3:5001"}},
        {"||not-an-address|192.168.1.2:5000|", {"10.0.0.1:4000", "192.168.1.2:5000"}},
    };
    // The cases cover an empty list, spaces, a tab and a newline around entries, and empty or
    // unparsable entries between good ones. The configured address stays first in every case.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, texts(buildServerAddressList(configured, c.list))) << "list \"" << c.list << "\"";
}

TEST(ServerAddressListTest, NothingUsableGivesAnEmptyList)
{
    // With no configured address and only junk entries the result is empty. Nothing is filled in.
    EXPECT_TRUE(buildServerAddressList({}, " | x:y | ").empty());
}

} // namespace
} // namespace application
