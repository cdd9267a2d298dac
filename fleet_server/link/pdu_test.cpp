/*
 * Checks the unit codec against fixed byte strings. serialized renders a unit as hex. parsed runs
 * hex through APDU::parse and returns either the Describer's one-line summary or the exception
 * text. The tables cover each kind, default and non-default options, payload edges and each
 * refusal parse makes. The last test round-trips a login whose identity is as long as a one-byte
 * option length allows.
 */
#include "fleet_server/link/pdu.h"

#include "fleet_server/link/test_support.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <boost/pointer_cast.hpp>

namespace kavrin {
namespace detail {
namespace {

using test::bytes;
using test::hex;
using test::thrownText;

std::string serialized(const APDU& pdu)
{
    Buffer buffer(0, 200);
    pdu.serialize(buffer);
    return hex(buffer);
}

// What a parsed unit says, in one line: its kind and fields.
class Describer : public IPDUHandler {
public:
    // Fields are joined by single spaces, so an empty identity shows up as two spaces, as in
    // "login  512 65535 3600".
    void onLoginPDU(const LoginPDU& pdu) override
    {
        text = "login " + pdu.identity() + " " + std::to_string(pdu.option7Value()) + " "
               + std::to_string(pdu.option2Value()) + " " + std::to_string(pdu.keepAliveSeconds());
    }
    void onDataPDU(const DataPDU& pdu) override { text = "data " + data(pdu); }
    void onDataAckPDU(const DataAckPDU& pdu) override { text = "acked data " + data(pdu); }
    void onAckPDU(const AckPDU& pdu) override { text = "ack " + std::to_string(pdu.count()); }
    void onKeepAlivePDU(const KeepAlivePDU&) override { text = "keep-alive"; }

    std::string text;

private:
    static std::string data(const AbstractDataPDU& pdu)
    {
        return std::to_string(pdu.option5Value()) + " [" + hex(pdu.payload()) + "]";
    }
};

// Only ParseException is caught; any other exception escapes and fails the test.
std::string parsed(const std::string& hexText)
{
    try {
        Describer describer;
        // accept calls the Describer method that matches the kind parse created.
        APDU::parse(bytes(hexText))->accept(describer);
        return describer.text;
    } catch (const ParseException& e) {
        return std::string("ParseException ") + e.what();
    }
}

TEST(PDU, DaemonWritesLoginWithItsIdentityAndKeepAlive)
{
    LoginPDU login;
    login.setIdentity("DEV42");
    login.setKeepAliveSeconds(LoginPDU::ownKeepAliveSeconds);
    // 81 is kind 1 with bit 7 set. 00 13 gives 19 bytes of options: 07 02 02 00 is 512, 01 05 is
    // followed by the identity text, 02 02 FF FF follows, and 03 02 03 C0 is 960.
    EXPECT_EQ(serialized(login), "81 00 13 07 02 02 00 01 05 44 45 56 34 32 02 02 FF FF 03 02 03 C0");

    LoginPDU anonymous;
    anonymous.setKeepAliveSeconds(LoginPDU::ownKeepAliveSeconds);
    // The empty identity is still written as 01 00, which makes the options field 5 bytes shorter,
    // at 0x0E.
    EXPECT_EQ(serialized(anonymous), "81 00 0E 07 02 02 00 01 00 02 02 FF FF 03 02 03 C0");
}

TEST(PDU, OtherKindsWriteOptionsOnlyWhenNotAtTheirDefault)
{
    AckPDU single;
    AckPDU many;
    many.setCount(255);
    AckPDU none;
    none.setCount(0);
    DataAckPDU acked;
    acked.payload() = bytes("14 03 00");
    DataPDU empty;

    // Only a count of 1 omits the options field; 0 is written like any other count.
    EXPECT_EQ(serialized(single), "04");
    EXPECT_EQ(serialized(many), "84 00 03 06 01 FF");
    EXPECT_EQ(serialized(none), "84 00 03 06 01 00");
    // A zero option5Value_ leaves only the type byte, with the payload directly after it.
    EXPECT_EQ(serialized(acked), "03 14 03 00");
    EXPECT_EQ(serialized(empty), "02");
    EXPECT_EQ(serialized(KeepAlivePDU()), "05");
}

TEST(PDU, ParsesEveryKind)
{
    const struct {
        const char* bytes;
        const char* expected;
    } cases[] = {
        {"05", "keep-alive"},
        {"15", "keep-alive"},                          // bits 4 to 6 are ignored
        {"85 00 03 06 01 09", "keep-alive"},          // and so are its options
        {"04", "ack 1"},
        {"84 00 00", "ack 1"},                        // an empty options field
        {"84 00 03 06 01 03", "ack 3"},
        {"84 00 06 06 01 03 06 01 07", "ack 7"},      // a repeated option wins
        {"84 00 04 09 02 AA BB 01 02", "ack 1"},      // unknown options are skipped; payload ignored
        {"02 14 03 00", "data 0 [14 03 00]"},
        {"83 00 03 05 01 02 14 03", "acked data 2 [14 03]"},
        {"83 00 03 05 01 02", "acked data 2 []"},
        {"01", "login  512 65535 3600"},
        {"81 00 04 03 02 00 0A", "login  512 65535 10"},
        {"81 00 13 07 02 02 01 01 05 44 45 56 34 32 02 02 00 01 03 02 00 00 00",
         "login DEV42 513 1 0"},
    };
    // Streaming c.bytes names the failing row in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.bytes), c.expected) << c.bytes;
}

// For 84 00 02 06 00, end is 5 and size is 5. At position 3, 3 + 2 >= 5 refuses the frame even
// though the empty option fits. For 84 00 05 06 01 03, the first triple reaches position 6, then 6
// + 2 >= 6 refuses.
TEST(PDU, RefusesMalformedUnits)
{
    const struct {
        const char* bytes;
        const char* error;
    } cases[] = {
        {"", "invalid PDU"},
        {"00", "unknwon PDU"},
        {"06", "unknwon PDU"},
        {"8F 00 00", "unknwon PDU"},
        {"84 00", "invalid PDU"},                    // options length cut off
        {"84 00 03 06", "invalid PDU"},               // option header cut off
        {"84 00 03 06 01", "invalid PDU"},            // value missing
        {"84 00 04 06 05 01 02", "invalid PDU"},      // value runs past the frame
        {"84 00 02 06 00", "invalid PDU"},            // an option header must not end the frame
        {"84 00 05 06 01 03", "invalid PDU"},         // options field longer than the frame
        {"84 00 02 06 01 03", "pdu has invalid options field"},
        {"84 00 04 06 02 00 03", "option has invalid size"},
        {"81 00 03 03 01 0A", "option has invalid size"},
        {"83 00 02 05 00 14", "option has invalid size"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.bytes), std::string("ParseException ") + c.error) << c.bytes;
}

// The options come to 4 + 257 + 4 + 4 = 269 bytes (0x010D), so both length bytes are in use.
TEST(PDU, LoginSurvivesItsOwnRoundTrip)
{
    LoginPDU login;
    login.setIdentity(std::string(255, 'x'));
    login.setKeepAliveSeconds(960);
    Buffer buffer(0, 200);
    login.serialize(buffer);
    // The cast yields null if parse built another kind, and ASSERT_TRUE stops the test before it
    // is dereferenced.
    const auto read = boost::dynamic_pointer_cast<LoginPDU>(APDU::parse(buffer));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->identity(), std::string(255, 'x'));
    EXPECT_EQ(read->keepAliveSeconds(), 960);
}

} // namespace
} // namespace detail
} // namespace kavrin
