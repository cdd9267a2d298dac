/*
 * Checks that each record writes exactly its declared fields, with their library types, in table
 * order under the given prefix, and that the order text and the telephone book are flattened as
 * the UI expects. Messages are compared through described, one line per field, so a wrong type, a
 * missing field or a swapped order each shows in the failure. Coordinates is the one record that
 * is also read back, including from a prefix that has no fields.
 */
#include "local_messaging/navigation_ui/records.h"

#include "local_messaging/navigation_ui/test_messages.h"
#include "local_messaging/qrmp/exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace jivora {
namespace {

using jivora_test::described;
using jivora_test::PeerMessage;
using jivora_test::withDefaultOrder;
using jivora_test::withDefaultStatus;
using jivora_test::withDefaultText;

// Builds a fresh library message so the comparison sees only the record's own fields.
template <class Record>
PeerMessage writtenUnder(const char* prefix, const Record& record)
{
    qrmp::Message message;
    record.write(prefix, message);
    return PeerMessage::fromLibrary(*message.handle());
}

TEST(OrderData, DefaultRecordWritesTypeOneAndEveryOtherFieldEmpty)
{
    // Only Type is nonzero, because its default is 1; every string field is still written, empty.
    EXPECT_EQ(described(writtenUnder("Order_", OrderData())), described(withDefaultOrder(PeerMessage())));
}

TEST(OrderData, WritesEveryMemberUnderThePrefixInDeclarationOrder)
{
    OrderData order;
    // Above INT32_MAX, so the expected Uint32 type and value catch a signed write.
    order.id = 4000000001u;
    order.type = 3;
    order.state = 7;
    order.recvAt = 1700000000;
    order.lmt = 1700000100;
    order.as = 4;
    order.aas = 14;
    // A negative latitude checks that the nested record keeps its signed Int32 fields under
    // "X_Dest_".
    order.dest = {-4812345, 1112345};
    order.pa = 1700003600;
    // The CR LF in Num and the line feed in DestDesc go out unchanged: only Text passes through
    // the one-line codec.
    order.num = "A-17\r\n";
    order.text = "load";
    order.tn = {{"+4912345", "Depot"}};
    order.destDesc = "Gate 3\nleft";

    const PeerMessage expected = PeerMessage()
                                     .setUint32("X_Id", 4000000001u)
                                     .setUint32("X_Type", 3)
                                     .setUint32("X_State", 7)
                                     .setUint32("X_RecvAt", 1700000000)
                                     .setUint32("X_LMT", 1700000100)
                                     .setUint32("X_AS", 4)
                                     .setUint32("X_AAS", 14)
                                     .setInt32("X_Dest_Lat", -4812345)
                                     .setInt32("X_Dest_Long", 1112345)
                                     .setUint32("X_PA", 1700003600)
                                     .setStr("X_Num", "A-17\r\n")
                                     .setStr("X_Text", "load")
                                     .setStr("X_TN", "Depot;+4912345")
                                     .setStr("X_DestDesc", "Gate 3\nleft");
    EXPECT_EQ(described(writtenUnder("X_", order)), described(expected));
}

TEST(OrderData, TextGoesOutOnOneLineWhileTheRecordKeepsItsBreaks)
{
    const struct {
        std::string stored;
        std::string sent;
    } cases[] = {
        {"A\r\nB", "A B"}, {"A\rB", "AB"}, {"A\nB", "A B"}, {"\n\r\r\n", "  "}, {"A\n\rB", "A B"}, {"plain", "plain"},
    };
    for (const auto& c : cases) {
        OrderData order;
        order.text = c.stored;
        // &c - cases is the case's index, so a failure names which case it was.
        EXPECT_EQ(writtenUnder("Order_", order).text("Order_Text"), c.sent) << "case " << &c - cases;
        // The codec works on a copy, so the stored text keeps its breaks.
        EXPECT_EQ(order.text, c.stored);
    }
}

TEST(OrderData, TelephoneBookIsJoinedAsNameAndNumberPairs)
{
    using Entries = TelephoneBookCodec::Entries;
    const struct {
        Entries entries;
        std::string sent;
    } cases[] = {
        {{}, ""},
        {{{"a", "b"}, {"c", "d"}}, "b;a|d;c"},
        {{{"123", ""}}, ";123"},
        {{{"", ""}, {"", ""}}, ";|;"},
        {{{"1;2|3", "Dep|ot;x"}, {"9", "N"}}, "Dep ot x;1 2 3|N;9"},
    };
    for (const auto& c : cases) {
        OrderData order;
        order.tn = c.entries;
        const PeerMessage written = writtenUnder("Order_", order);
        ASSERT_TRUE(written.text("Order_TN").has_value());
        EXPECT_EQ(*written.text("Order_TN"), c.sent);
    }
}

TEST(TextAndStatusRecords, WriteTheirMembersAsStored)
{
    TextMessageData msg;
    msg.id = 77;
    msg.read = true;
    msg.text = "two\r\nlines";
    EXPECT_EQ(described(writtenUnder("Msg_", msg)),
              described(
                  PeerMessage().setUint32("Msg_Id", 77).setBool("Msg_Read", true).setStr("Msg_Text", "two\r\nlines")));
    EXPECT_EQ(described(writtenUnder("Msg_", TextMessageData())), described(withDefaultText(PeerMessage())));

    StatusData status;
    status.id = 5;
    status.type = 1;
    status.text = "at\ncustomer";
    EXPECT_EQ(described(writtenUnder("Status_", status)),
              described(PeerMessage()
                            .setUint32("Status_Id", 5)
                            .setUint32("Status_Type", 1)
                            .setStr("Status_Text", "at\ncustomer")));
    EXPECT_EQ(described(writtenUnder("Status_", StatusData())), described(withDefaultStatus(PeerMessage())));
}

TEST(Coordinates, ReadsAndWritesThePairUnderAPrefix)
{
    // The ends of the ranges in 1/100000 degree: -90 and 180 degrees.
    const Coordinates position{-9000000, 18000000};
    const PeerMessage written = writtenUnder("RDst_", position);
    EXPECT_EQ(described(written),
              described(PeerMessage().setInt32("RDst_Lat", -9000000).setInt32("RDst_Long", 18000000)));

    qrmp::Message message;
    message.attach(written.toLibrary().release());
    Coordinates read;
    read.read("RDst_", message);
    EXPECT_EQ(read.latitude, -9000000);
    EXPECT_EQ(read.longitude, 18000000);
    // A prefix whose fields the message lacks makes read throw.
    EXPECT_THROW(read.read("UDst_", message), qrmp::QRMPException<-1015>);
}

} // namespace
} // namespace jivora
