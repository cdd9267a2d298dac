/*
 * Checks parsing and canonical formatting of endpoints, the stored socket address, the default
 * value, and that every malformed text is refused with "invalid address".
 */
#include "runtime/address.h"

#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

TEST(Address, ParsesAndFormatsCanonically)
{
    struct Case {
        std::string text;
        std::string formatted;
    };
    const Case cases[] = {
        {"192.168.0.1:8080", "192.168.0.1:8080"},
        {"10.0.0.1:80", "10.0.0.1:80"},
        {"10.0.0.1:70000", "10.0.0.1:4464"},  // the low 16 bits of the port
        {"10.1:21", "10.0.0.1:21"},            // the short and hexadecimal forms of inet_aton
        {"0x7f.1:0", "127.0.0.1:0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(io::Address::parse(c.text).toString(), c.formatted) << c.text;
}

TEST(Address, StoresNetworkOrderInAZeroPaddedSocketAddress)
{
    const io::Address address = io::Address::parse("192.168.0.1:8080");
    const sockaddr_in& stored = address.socketAddress();
    EXPECT_EQ(stored.sin_family, AF_INET);
    EXPECT_EQ(stored.sin_port, htons(8080));
    EXPECT_EQ(stored.sin_addr.s_addr, htonl(0xC0A80001u));
    const unsigned char zero[sizeof stored.sin_zero] = {};
    EXPECT_EQ(std::memcmp(stored.sin_zero, zero, sizeof zero), 0);
}

TEST(Address, DefaultIsAnyAddressPortZero)
{
    const io::Address address;
    EXPECT_EQ(address.socketAddress().sin_family, AF_INET);
    EXPECT_EQ(address.toString(), "0.0.0.0:0");
}

TEST(Address, MalformedTextsAreRefused)
{
    // The last two hide a zero byte in the port or host, where C string functions would stop.
    const std::string texts[] = {
        "192.168.0.1",       // no colon
        "192.168.0.1:",      // empty port
        "192.168.0.1:80x",   // trailing characters
        "host:80",           // not an address
        ":80",
        "",
        "1.2.3.4:80:81",     // the first colon separates
        std::string("1.2.3.4:80\0x", 12),
        std::string("1.2.3.4\0x:80", 12),
    };
    for (const std::string& text : texts) {
        try {
            io::Address::parse(text);
            // Reached only if parse returned instead of throwing.
            ADD_FAILURE() << "accepted " << text;
        } catch (const ParseException& e) {
            EXPECT_STREQ(e.what(), "invalid address") << text;
        }
    }
}
