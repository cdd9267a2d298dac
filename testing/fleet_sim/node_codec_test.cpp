/*
 * Unit tests for the node codec. They pin the exact encoded bytes, check that decoding gives back
 * the same values, and cover the lenient forms the decoder accepts, failures of typed access,
 * malformed payloads and the nesting limit. Cases that go through decodeMessage begin with a
 * two-byte id before any key.
 */
#include "testing/fleet_sim/node_codec.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "runtime/exceptions.h"

namespace fleetsim {
namespace {

// Appends fill bytes of 'x' after the given tag bytes, to build long texts and byte arrays.
Bytes withPrefix(Bytes prefix, size_t fill) {
    prefix.insert(prefix.end(), fill, 'x');
    return prefix;
}

// Returns the ParseException text, or "decoded" when the payload parses. Any other exception
// passes through and fails the test.
std::string parseError(const Bytes& payload) {
    try {
        decodeMessage(payload);
    } catch (const ParseException& e) {
        return e.what();
    }
    return "decoded";
}

// Each case is checked in both directions. 4294967296 is the first value past 32 bits and needs
// the 8-byte form. The minimum int64 gets the sign tag 0xC9 with magnitude 0x8000000000000000.
TEST(NodeCodec, IntegersUseSignMagnitudeInTheSmallestWidth) {
    const struct {
        int64_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0xC2, 0x00}},
        {-1, {0xC3, 0x01}},
        {255, {0xC2, 0xFF}},
        {256, {0xC4, 0x01, 0x00}},
        {-256, {0xC5, 0x01, 0x00}},
        {65535, {0xC4, 0xFF, 0xFF}},
        {65536, {0xC6, 0x00, 0x01, 0x00, 0x00}},
        {4294967295LL, {0xC6, 0xFF, 0xFF, 0xFF, 0xFF}},
        {4294967296LL, {0xC8, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {std::numeric_limits<int64_t>::max(), {0xC8, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {std::numeric_limits<int64_t>::min(), {0xC9, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(encode(Node::integer(c.value)), c.bytes);
        EXPECT_EQ(decodeNode(c.bytes).asInteger(), c.value);
    }
}

// Widths wider than needed are read back unchanged, and 0xC3 0x00 has the sign bit with magnitude
// 0, which reads as plain 0.
TEST(NodeCodec, ReaderAcceptsEveryIntegerWidthAndNegativeZero) {
    const struct {
        Bytes bytes;
        int64_t value;
    } cases[] = {
        {{0xC4, 0x00, 0x05}, 5},
        {{0xC8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, 5},
        {{0xC3, 0x00}, 0},
        {{0xC8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1}, // the magnitude wraps
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeNode(c.bytes).asInteger(), c.value);
    }
}

// 0x3FFF, the largest length, puts 0x3F into the tag, which gives 0x7F for text and 0xBF for
// bytes. 0x4000 would need a seventh high bit and is refused.
TEST(NodeCodec, TextAndByteArrayLengthsHaveFourteenBits) {
    EXPECT_EQ(encode(Node::string("")), (Bytes{0x40, 0x00}));
    EXPECT_EQ(encode(Node::string("ab")), (Bytes{0x40, 0x02, 'a', 'b'}));
    EXPECT_EQ(encode(Node::string(std::string(300, 'x'))), withPrefix({0x41, 0x2C}, 300));
    EXPECT_EQ(encode(Node::string(std::string(0x3FFF, 'x'))), withPrefix({0x7F, 0xFF}, 0x3FFF));
    EXPECT_EQ(encode(Node::bytes({})), (Bytes{0x80, 0x00}));
    EXPECT_EQ(encode(Node::bytes(Bytes(0x3FFF, 'x'))), withPrefix({0xBF, 0xFF}, 0x3FFF));
    EXPECT_EQ(decodeNode(withPrefix({0x7F, 0xFF}, 0x3FFF)).asString(), std::string(0x3FFF, 'x'));
    EXPECT_EQ(decodeNode({0x80, 0x02, 0x09, 0xFF}).asBytes(), (Bytes{0x09, 0xFF}));

    try {
        encode(Node::string(std::string(0x4000, 'x')));
        FAIL();
    } catch (const SerializeException& e) {
        EXPECT_STREQ(e.what(), "to long string");
    }
    try {
        encode(Node::bytes(Bytes(0x4000, 'x')));
        FAIL();
    } catch (const SerializeException& e) {
        EXPECT_STREQ(e.what(), "to long byte array");
    }
}

// Seven entries would still fit in the short form 0x17. The eighth forces the two-byte form 0x18
// 0x08, and the eight null children follow as key, 0x00 pairs.
TEST(NodeCodec, ContainerCountsUseTheShortFormBelowEight) {
    Node eight = Node::structure();
    for (uint8_t key = 0; key < 8; ++key) {
        eight.set(key, Node::null());
    }
    EXPECT_EQ(encode(Node::structure()), (Bytes{0x10}));
    EXPECT_EQ(encode(eight), (Bytes{0x18, 0x08, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0}));

    Node longest = Node::list();
    for (int i = 0; i < 0x7FF; ++i) {
        longest.append(Node::null());
    }
    const Bytes longestBytes = encode(longest);
    // 0x7FF puts 7 in the tag's low bits along with the long-form bit, so the tag is 0x20+8+7 =
    // 0x2F, followed by the low byte 0xFF.
    EXPECT_EQ(Bytes(longestBytes.begin(), longestBytes.begin() + 2), (Bytes{0x2F, 0xFF}));
    EXPECT_EQ(decodeNode(longestBytes).size(), 0x7FFu);

    // One element past 0x7FF, the largest count, makes encoding throw.
    longest.append(Node::null());
    try {
        encode(longest);
        FAIL();
    } catch (const SerializeException& e) {
        EXPECT_STREQ(e.what(), "to long list");
    }
}

TEST(NodeCodec, StructKeysGoInAscendingOrder) {
    Node node = Node::structure();
    // The keys are set in the order 5, 1, 3 but written as 1, 3, 5 after the count tag 0x13.
    node.set(5, Node::boolean(true)).set(1, Node::boolean(false)).set(3, Node::null());
    EXPECT_EQ(encode(node), (Bytes{0x13, 1, 0xC0, 3, 0x00, 5, 0xC1}));
}

// Any tag from 0x00 to 0x0F is null and re-encodes as 0x00, and long-form counts re-encode in the
// short form. So decoding and then encoding does not always give back the input bytes.
TEST(NodeCodec, ReaderAcceptsTheLenientForms) {
    EXPECT_TRUE(decodeNode({0x05}).isNull());
    EXPECT_EQ(encode(decodeNode({0x05})), (Bytes{0x00}));
    EXPECT_EQ(encode(decodeNode({0x18, 0x00})), (Bytes{0x10}));
    EXPECT_EQ(decodeNode({0x28, 0x01, 0xC1}).element(0).asBool(), true);

    // There are two entries under key 3: the later integer 2 replaces the 1, leaving one child.
    const Node repeated = decodeNode({0x12, 3, 0xC2, 0x01, 3, 0xC2, 0x02});
    EXPECT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated.at(3).asInteger(), 2);
}

TEST(NodeCodec, MessagesAreTheIdThenKeyedChildren) {
    EXPECT_EQ(encode(Message(0x1403)), (Bytes{0x14, 0x03}));
    EXPECT_EQ(encode(Message(0x1403).set(0, Node::integer(5))), (Bytes{0x14, 0x03, 0x00, 0xC2, 0x05}));

    // Key 0 holds 7, key 9 a list of one struct with the text "0612" under key 1.
    const Bytes order{0x14, 0x03, 0x00, 0xC2, 0x07, 0x09, 0x21, 0x11, 0x01, 0x40, 0x04, '0', '6', '1', '2'};
    Message built(0x1403);
    // setReference(7) stores 7 under key 0, so it is written first, ahead of key 9.
    built.setReference(7).set(9, Node::list().append(Node::structure().set(1, Node::string("0612"))));
    EXPECT_EQ(encode(built), order);

    const Message decoded = decodeMessage(order);
    EXPECT_EQ(decoded.id(), 0x1403);
    EXPECT_EQ(decoded.reference(), 7u);
    EXPECT_EQ(decoded.at(9).element(0).at(1).asString(), "0612");

    // Key 0 appears twice, and the second value wins.
    const Message twice = decodeMessage({0x14, 0x03, 0x00, 0xC2, 0x01, 0x00, 0xC2, 0x02});
    EXPECT_EQ(twice.reference(), 2u);
}

TEST(NodeCodec, DecodesALoginEventWithTypedAccess) {
    // Device id "dev7", SIM "8949", version "qrvd0.0018", update record time 2000-01-01 00:01:40.
    Bytes payload{0x14, 0x18, 0x01, 0x40, 0x04, 'd', 'e', 'v', '7', //
                  0x02, 0x40, 0x04, '8', '9', '4', '9',           //
                  0x03, 0x40, 0x0A};
    const std::string version = "qrvd0.0018";
    payload.insert(payload.end(), version.begin(), version.end());
    // 0xFF here is key 255, not a tag. It holds a struct with the integer 100 under key 1.
    payload.insert(payload.end(), {0xFF, 0x11, 0x01, 0xC2, 100});

    const Message login = decodeMessage(payload);
    // There is no key 0, so no acknowledgement was asked for.
    EXPECT_FALSE(login.reference().has_value());
    EXPECT_EQ(login.keys(), (std::vector<uint8_t>{1, 2, 3, 255}));
    EXPECT_EQ(login.at(1).asString(), "dev7");
    EXPECT_EQ(login.at(3).asString(), version);
    // The integer counts seconds from the link epoch: asUnixTime adds kLinkEpochUnixSeconds, and
    // Node::time subtracts it again.
    EXPECT_EQ(login.at(255).at(1).asUnixTime(), kLinkEpochUnixSeconds + 100);
    EXPECT_EQ(Node::time(kLinkEpochUnixSeconds + 100).asInteger(), 100);
    // Every form in the input is the shortest one and the keys are ascending, so re-encoding
    // reproduces the payload exactly.
    EXPECT_EQ(encode(login), payload);
}

TEST(NodeCodec, TypedAccessRefusesWrongKindsAndMissingKeys) {
    const Message message = decodeMessage({0x14, 0x03, 0x00, 0xC3, 0x01, 0x01, 0xC1});
    EXPECT_EQ(message.reference(), 0xFFFFFFFFu); // the device keeps the low 32 bits
    // Key 1 holds the bool true, so reading it as an integer or as a struct throws
    // invalid_argument.
    EXPECT_THROW(message.at(1).asInteger(), std::invalid_argument);
    EXPECT_THROW(message.at(1).at(0), std::invalid_argument);
    EXPECT_THROW(message.at(2), std::out_of_range);
    EXPECT_THROW(Node::list().element(0), std::out_of_range);
    // 0xC1 puts a bool under key 0, which reference() refuses.
    EXPECT_THROW(decodeMessage({0x14, 0x03, 0x00, 0xC1}).reference(), std::invalid_argument);
}

TEST(NodeCodec, MalformedPayloadsFailWithAReason) {
    // Each case after the first two has a valid id and key, so the error comes from the node. In
    // the text case, 0x45 keeps 5 as the high length bits and 'a' becomes the low byte, so far
    // more bytes are asked for than remain. 0x1A has 2 in its low bits with bit 3 set, so 0x1A
    // 0x00 announces (2<<8)+0 = 512 entries, yet no key follows.
    const struct {
        const char* what;
        Bytes payload;
        const char* error;
    } cases[] = {
        {"no id", {}, "idx is out of range"},
        {"half an id", {0x14}, "idx is out of range"},
        {"key without node", {0x14, 0x03, 0x01}, "idx is out of range"},
        {"text longer than the payload", {0x14, 0x03, 0x01, 0x45, 'a'}, "idx is out of range"},
        {"byte array without length", {0x14, 0x03, 0x01, 0x80}, "idx is out of range"},
        {"integer cut short", {0x14, 0x03, 0x01, 0xC6, 0x00, 0x01}, "idx is out of range"},
        {"struct announcing 512 entries", {0x14, 0x03, 0x01, 0x1A, 0x00}, "idx is out of range"},
        {"list missing an element", {0x14, 0x03, 0x01, 0x22, 0xC1}, "idx is out of range"},
        {"tag 0x30", {0x14, 0x03, 0x01, 0x30}, "node has unknown type"},
        {"tag 0x3F", {0x14, 0x03, 0x01, 0x3F}, "node has unknown type"},
        {"tag 0xCA", {0x14, 0x03, 0x01, 0xCA}, "node has unknown type"},
        {"tag 0xFF inside a list", {0x14, 0x03, 0x01, 0x21, 0xFF}, "node has unknown type"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseError(c.payload), c.error) << c.what;
    }
    // decodeNode wants exactly one node, and the 0x00 after the integer is left over.
    EXPECT_THROW(decodeNode({0xC2, 0x01, 0x00}), ParseException); // trailing bytes
}

TEST(NodeCodec, NestingIsBoundedInsteadOfExhaustingTheStack) {
    // Builds depth nested containers: depth-1 lists of one element each, ending in an empty list.
    const auto nestedLists = [](size_t depth) {
        Bytes payload{0x14, 0x03, 0x01};
        payload.insert(payload.end(), depth - 1, 0x21);
        payload.push_back(0x20);
        return payload;
    };
    EXPECT_EQ(parseError(nestedLists(kMaxNesting)), "decoded");
    EXPECT_EQ(parseError(nestedLists(kMaxNesting + 1)), "node nesting too deep");
    // At 60000 levels the decoder stops at the 65th without reading further, so the recursion
    // stays shallow.
    EXPECT_EQ(parseError(nestedLists(60000)), "node nesting too deep");
}

} // namespace
} // namespace fleetsim
