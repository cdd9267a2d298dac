/*
 * Parses and formats IPv4 endpoints as host:port text. parse splits at the first colon, reads the
 * host with inet_aton and the port with strtol in base 10, and stores both in network order in a
 * zeroed sockaddr_in; toString turns them back with inet_ntop.
 */
#include "runtime/address.h"

#include "runtime/exceptions.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace io {

Address::Address()
{
    // Zeroing leaves sin_zero at zero in every parsed address as well.
    std::memset(&address_, 0, sizeof address_);
    address_.sin_family = AF_INET;
}

Address Address::parse(const std::string& text)
{
    const std::string::size_type colon = text.find(':');
    if (colon == std::string::npos)
        throw ParseException("invalid address");
    const std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);

    // inet_aton and strtol stop at a zero byte; the texts must not end there.
    Address parsed;
    if (host.find('\0') != std::string::npos || inet_aton(host.c_str(), &parsed.address_.sin_addr) == 0)
        throw ParseException("invalid address");
    if (port.empty())
        throw ParseException("invalid address");
    char* end = nullptr;
    const long value = std::strtol(port.c_str(), &end, 10);
    if (end != port.c_str() + port.size())
        throw ParseException("invalid address");
    // The cast keeps the low 16 bits: 70000 - 65536 = 4464.
    parsed.address_.sin_port = htons(static_cast<uint16_t>(value));
    return parsed;
}

std::string Address::toString() const
{
    char host[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address_.sin_addr, host, sizeof host) == nullptr)
        throw SerializeException("invalid address");
    char text[32];
    std::snprintf(text, sizeof text, "%s:%u", host, static_cast<unsigned>(ntohs(address_.sin_port)));
    return text;
}

} // namespace io
