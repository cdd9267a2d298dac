#pragma once
// An IPv4 endpoint of the fleet-server list. Text form: dotted address, colon,
// decimal port.

#include <netinet/in.h>

#include <string>

namespace io {

class Address {
public:
    // 0.0.0.0 port 0.
    Address();

    // Throws ParseException "invalid address" for any malformed text. The host
    // goes through inet_aton, so its short and hexadecimal forms are accepted;
    // the port keeps the low 16 bits of its value.
    static Address parse(const std::string& text);
    std::string toString() const;

    const sockaddr_in& socketAddress() const { return address_; }

private:
    sockaddr_in address_;
};

} // namespace io
