/*
 * Unit tests for parsing and building PDUs, for frame prefixes and for FrameCutter. Most are
 * tables of raw bytes paired with the expected fields or error text.
 */
#include "testing/fleet_sim/pdu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runtime/exceptions.h"

namespace fleetsim {
namespace {

// Returns the ParseException text, or "parsed" when the bytes are accepted.
std::string parseError(const Bytes& bytes) {
    try {
        parsePdu(bytes);
    } catch (const ParseException& e) {
        return e.what();
    }
    return "parsed";
}

// The options flag 0x80 with length 0x0000 is an empty options field, so ackCount stays at its
// default of 1.
TEST(Pdu, ParsesTheKindsAndTheirOptions) {
    const struct {
        Bytes bytes;
        PduType type;
        uint8_t ackCount;
        Bytes payload;
    } cases[] = {
        {{0x05}, PduType::KeepAlive, 1, {}},
        {{0x15}, PduType::KeepAlive, 1, {}}, // bits 4 to 6 are ignored
        {{0x84, 0x00, 0x00}, PduType::Ack, 1, {}},
        {{0x84, 0x00, 0x03, 0x06, 0x01, 0x03}, PduType::Ack, 3, {}},
        {{0x84, 0x00, 0x06, 0x06, 0x01, 0x03, 0x06, 0x01, 0x09}, PduType::Ack, 9, {}}, // the last one counts
        {{0x84, 0x00, 0x03, 0x09, 0x01, 0x03}, PduType::Ack, 1, {}},                   // unknown option
        {{0x02, 0x14, 0x03}, PduType::Data, 1, {0x14, 0x03}},
        {{0x03, 0x14, 0x03, 0x00, 0xC2, 0x01}, PduType::DataAck, 1, {0x14, 0x03, 0x00, 0xC2, 0x01}},
        {{0x83, 0x00, 0x00}, PduType::DataAck, 1, {}},
    };
    for (const auto& c : cases) {
        const Pdu pdu = parsePdu(c.bytes);
        EXPECT_EQ(pdu.type, c.type);
        EXPECT_EQ(pdu.ackCount, c.ackCount);
        EXPECT_EQ(pdu.payload, c.payload);
    }
    // Option 5 with the value 7 fills option5, and the two bytes after the options become the
    // payload.
    const Pdu marked = parsePdu({0x82, 0x00, 0x03, 0x05, 0x01, 0x07, 0x14, 0x03});
    EXPECT_EQ(marked.option5, 7);
    EXPECT_EQ(marked.payload, (Bytes{0x14, 0x03}));
}

TEST(Pdu, ParsesTheDevicesLogin) {
    // The options length 0x11 covers option 7 (2 bytes), option 1 "dev" (3 bytes), option 2 (2
    // bytes) and option 3 with 0x03C0, which is 960 seconds: 4 + 5 + 4 + 4 = 17 bytes.
    const Bytes login{0x81, 0x00, 0x11, 0x07, 0x02, 0x02, 0x00, 0x01, 0x03, 'd', 'e', 'v',
                      0x02, 0x02, 0xFF, 0xFF, 0x03, 0x02, 0x03, 0xC0};
    const Pdu pdu = parsePdu(login);
    EXPECT_EQ(pdu.type, PduType::Login);
    EXPECT_EQ(pdu.login.identity, "dev");
    EXPECT_EQ(pdu.login.keepAliveSeconds, 960);
    EXPECT_EQ(pdu.login.option7, 0x0200);
    EXPECT_EQ(pdu.login.option2, 0xFFFF);

    // With an empty options field, every login field keeps its default.
    const Pdu bare = parsePdu({0x81, 0x00, 0x00});
    EXPECT_EQ(bare.login.identity, "");
    EXPECT_EQ(bare.login.keepAliveSeconds, 3600);
}

// {0x84, 0x00} has no room for the options length. {0x84, 0x00, 0x01, 0x06} declares one byte of
// options, but an option header needs two. The last case declares 2 bytes while its option takes
// 3.
TEST(Pdu, RefusesMalformedUnits) {
    const struct {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {{}, "invalid PDU"},
        {{0x00}, "unknwon PDU"},
        {{0x06}, "unknwon PDU"},
        {{0x84, 0x00}, "invalid PDU"},
        {{0x84, 0x00, 0x01, 0x06}, "invalid PDU"},
        {{0x84, 0x00, 0x03, 0x06, 0x02, 0x03}, "invalid PDU"}, // value runs past the frame
        {{0x84, 0x00, 0x04, 0x06, 0x02, 0x00, 0x03}, "option has invalid size"},
        {{0x81, 0x00, 0x03, 0x03, 0x01, 0x05}, "option has invalid size"},
        {{0x84, 0x00, 0x02, 0x06, 0x01, 0x03}, "pdu has invalid options field"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseError(c.bytes), c.error) << testing::PrintToString(c.bytes);
    }
}

TEST(Pdu, WritesTheServersUnits) {
    // With the empty identity the options take 4 + 2 + 4 + 4 = 14 bytes (0x0E), and 3600 is
    // 0x0E10.
    EXPECT_EQ(loginPdu("", 3600), (Bytes{0x81, 0x00, 0x0E, 0x07, 0x02, 0x02, 0x00, 0x01, 0x00, 0x02, 0x02,
                                         0xFF, 0xFF, 0x03, 0x02, 0x0E, 0x10}));
    // Without a keep-alive the options take 4 + 4 + 4 = 12 bytes (0x0C).
    EXPECT_EQ(loginPdu("ab", std::nullopt), (Bytes{0x81, 0x00, 0x0C, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 'a',
                                                   'b', 0x02, 0x02, 0xFF, 0xFF}));
    // An explicit 0 is sent as option 3, so it parses as 0 instead of the 3600 default.
    EXPECT_EQ(parsePdu(loginPdu("srv", 0)).login.keepAliveSeconds, 0);
    EXPECT_EQ(dataPdu({0x14, 0x03}, false), (Bytes{0x02, 0x14, 0x03}));
    EXPECT_EQ(dataPdu({0x14, 0x03}, true), (Bytes{0x03, 0x14, 0x03}));
    EXPECT_EQ(ackPdu(1), (Bytes{0x04}));
    EXPECT_EQ(ackPdu(255), (Bytes{0x84, 0x00, 0x03, 0x06, 0x01, 0xFF}));
    EXPECT_EQ(keepAlivePdu(), (Bytes{0x05}));
    EXPECT_THROW(loginPdu(std::string(256, 'x'), 3600), SerializeException);
}

TEST(Pdu, FramesCarryABigEndianLength) {
    EXPECT_EQ(frame({0x05}), (Bytes{0x00, 0x01, 0x05}));
    // 0x0102 bytes plus the two prefix bytes give 0x0104, with 0x01 as the high length byte.
    EXPECT_EQ(frame(Bytes(0x0102, 0x02)).size(), 0x0104u);
    EXPECT_EQ(frame(Bytes(0x0102, 0x02))[0], 0x01);
    EXPECT_EQ(frame(Bytes(0xFFFF, 0x02)).size(), 0x10001u);
    EXPECT_THROW(frame(Bytes(0x10000, 0x02)), SerializeException);
}

TEST(FrameCutter, DeliversTheSameFramesHoweverTheStreamIsSplit) {
    // The stream holds three frames: the one byte 0x05, an empty frame, and a three-byte ack PDU.
    const Bytes stream{0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x03, 0x84, 0x00, 0x00};
    const std::vector<Bytes> expected{{0x05}, {}, {0x84, 0x00, 0x00}};
    // Every chunk size, from 1 byte up to the whole stream, must give the same frames and leave
    // nothing pending.
    for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        FrameCutter cutter;
        std::vector<Bytes> frames;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            const size_t length = std::min(chunk, stream.size() - at);
            for (Bytes& f : cutter.feed(stream.data() + at, length)) {
                frames.push_back(f);
            }
        }
        EXPECT_EQ(frames, expected) << "chunks of " << chunk;
        EXPECT_FALSE(cutter.midFrame());
    }
    FrameCutter cutter;
    // A lone first length byte completes no frame but stays pending.
    EXPECT_TRUE(cutter.feed(stream.data(), 1).empty());
    EXPECT_TRUE(cutter.midFrame());
}

} // namespace
} // namespace fleetsim
