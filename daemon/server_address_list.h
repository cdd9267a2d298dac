#pragma once
// The list of fleet servers the gateway walks: the configured addresses, then
// those the modem manager holds as one '|'-separated text.

#include "runtime/address.h"

#include <string>
#include <vector>

namespace application {

// Entries are trimmed of white space; one that is not "<IPv4>:<port>" (an
// empty one included) is skipped.
std::vector<io::Address> buildServerAddressList(const std::vector<io::Address>& configured,
                                                const std::string& additional);

} // namespace application
