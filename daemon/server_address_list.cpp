/*
 * Builds the list of server addresses. It starts as a copy of the configured addresses. Each entry
 * of the '|'-separated text that parses follows, in the text's order.
 */
#include "daemon/server_address_list.h"

#include "runtime/exceptions.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

namespace application {

std::vector<io::Address> buildServerAddressList(const std::vector<io::Address>& configured,
                                                const std::string& additional)
{
    std::vector<io::Address> addresses(configured);
    std::vector<std::string> entries;
    // An empty text, a leading or trailing '|' and a doubled '|' all yield empty entries. An empty
    // entry fails to parse and is dropped.
    boost::algorithm::split(entries, additional, boost::algorithm::is_any_of("|"));
    for (std::string& entry : entries) {
        boost::algorithm::trim(entry);
        try {
            // Only ParseException is caught here. Any other exception from parse reaches the
            // caller.
            addresses.push_back(io::Address::parse(entry));
        } catch (const ParseException&) {
            // A bad entry must not cost the others.
        }
    }
    return addresses;
}

} // namespace application
