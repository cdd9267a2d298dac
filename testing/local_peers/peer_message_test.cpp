/*
 * Tests PeerMessage against fixed expectations: its one-line text with every kind of escape,
 * lookup and in-place replacement by name and type, a round trip through the library with one
 * field of each type at extreme values, and the refusal of a text holding a zero byte.
 */
#include "testing/local_peers/peer_message.h"

#include "testing/local_peers/library_handles.h"

#include <gtest/gtest.h>

#include <limits>

using local_peers::FieldType;
using local_peers::PeerError;
using local_peers::PeerMessage;

namespace {

// Each number type sits at a boundary (the lowest Int8 and Int32, the highest Uint8, Uint16,
// Uint32 and Long64), Chr holds a byte above 127 and Str holds non-ASCII UTF-8 bytes, so any
// narrowing or sign slip shows in the round trip.
PeerMessage everyType()
{
    PeerMessage message;
    message.setInt8("Int8", std::numeric_limits<int8_t>::min())
        .setUint8("Uint8", 0xff)
        .setInt16("Int16", -300)
        .setUint16("Uint16", 0xffff)
        .setInt32("Int32", std::numeric_limits<int32_t>::min())
        .setUint32("Uint32", 0xffffffffu)
        .setLong64("Long64", std::numeric_limits<int64_t>::max())
        .setBool("Bool", true)
        .setChr("Chr", static_cast<char>(0xe4)) // negative where char is signed
        .setStr("Str", "Gr\xc3\xbc\xc3\x9f" "e");
    return message;
}

} // namespace

TEST(PeerMessage, TextFormIsOneLineWithEveryFieldInOrder)
{
    PeerMessage message;
    message.setInt8("MessageID", 3)
        .setInt32("Order_Id", -7)
        .setBool("Done", false)
        .setChr("Key", 'x')
        .setChr("Quote", '\'')
        .setStr("Order_Text", "say \"hi\"\\\nnext\x01 \xc3\xbc");
    // Expected: the Chr quote prints as \', the text's double quotes and backslash as \" and \\,
    // the newline and byte 1 as \x0a and \x01, and the two UTF-8 bytes unchanged.
    EXPECT_EQ(message.toText(),
              "MessageID=3 Order_Id=-7 Done=false Key='x' Quote='\\'' "
              "Order_Text=\"say \\\"hi\\\"\\\\\\x0anext\\x01 \xc3\xbc\"");
    EXPECT_EQ(PeerMessage().toText(), "");
    EXPECT_EQ(PeerMessage().setInt8("MessageID", 3).setBool("Done", true).toText("MessageID"), "Done=true");
}

TEST(PeerMessage, FieldsAreReadByNameAndTypeAndReplacedInPlace)
{
    PeerMessage message;
    message.setInt32("Id", 7).setStr("Text", "a").setUint8("Id", 9);
    ASSERT_EQ(message.fields().size(), 2u);
    EXPECT_EQ(message.fields()[0].name, "Id");
    EXPECT_EQ(message.number("Id", FieldType::Uint8), 9);
    EXPECT_EQ(message.number("Id", FieldType::Int32), std::nullopt);
    EXPECT_EQ(message.number("Text", FieldType::Str), std::nullopt);
    EXPECT_EQ(message.text("Text"), "a");
    EXPECT_EQ(message.text("Id"), std::nullopt);
    EXPECT_EQ(message.number("Absent", FieldType::Int32), std::nullopt);
    EXPECT_EQ(message.find("Absent"), nullptr);
}

TEST(PeerMessage, RoundTripsThroughTheLibraryFieldByField)
{
    const PeerMessage message = everyType();
    const PeerMessage back = PeerMessage::fromLibrary(*message.toLibrary());
    EXPECT_EQ(back, message) << back.toText();
    EXPECT_EQ(back.number("Chr", FieldType::Chr), 0xe4);
}

TEST(PeerMessage, ATextWithAZeroByteIsRefusedRatherThanCut)
{
    PeerMessage message;
    message.setStr("Text", std::string("a\0b", 3));
    EXPECT_THROW(message.toLibrary(), PeerError);
}
