/*
 * Tests that a class built on TableMessage writes and reads the fields in its table, but only in
 * the directions it travels. Ping carries only its base's field. Announce puts its own Text after
 * the base's ActionId. The wrong direction throws "not implemented" before touching any field.
 */
#include "local_messaging/qrmp/table_message.h"

#include "local_messaging/qrmp/test_support.h"

#include <gtest/gtest.h>

#include <string>

using qrmp::Direction;
using qrmp_test::fromPeer;
using qrmp_test::PeerMessage;
using qrmp_test::toPeer;

namespace {

class ARequest : public qrmp::AMessage {
public:
    uint32_t actionId = 0;
    static constexpr auto fields() { return qrmp::fieldTable(qrmp::field("ActionId", &ARequest::actionId)); }
};

// Carries its base's fields only.
class Ping : public qrmp::TableMessage<Ping, 1, Direction::Both, ARequest> {};

// Sent only: serialize writes the base's ActionId and then Text, and parse throws.
class Announce : public qrmp::TableMessage<Announce, 2, Direction::Sent, ARequest> {
public:
    std::string text;
    static constexpr auto fields() { return qrmp::fieldTableAfter<ARequest>(qrmp::field("Text", &Announce::text)); }
};

// Received only, straight from AMessage: parse fills value, and serialize throws.
class Report : public qrmp::TableMessage<Report, 3, Direction::Received, qrmp::AMessage> {
public:
    uint16_t value = 0;
    static constexpr auto fields() { return qrmp::fieldTable(qrmp::field("Value", &Report::value)); }
};

} // namespace

TEST(TableMessage, ReadsAndWritesItsTableInTheDirectionsItTravels)
{
    Ping ping;
    ping.actionId = 4;
    qrmp::Message message;
    ping.serialize(message);
    EXPECT_EQ(toPeer(message), PeerMessage().setUint32("ActionId", 4));
    Ping pingRead;
    pingRead.parse(message);
    EXPECT_EQ(pingRead.actionId, 4u);

    Announce announce;
    announce.actionId = 5;
    announce.text = "hello";
    qrmp::Message announced;
    announce.serialize(announced);
    EXPECT_EQ(toPeer(announced), PeerMessage().setUint32("ActionId", 5).setStr("Text", "hello"));

    Report report;
    report.parse(*fromPeer(PeerMessage().setUint16("Value", 600)));
    EXPECT_EQ(report.value, 600);
    EXPECT_EQ(Ping::id, 1);
    EXPECT_EQ(report.messageId(), 3);
}

TEST(TableMessage, TheOtherDirectionIsNotImplementedAndTouchesNoField)
{
    Announce announce;
    try {
        announce.parse(*fromPeer(PeerMessage().setUint32("ActionId", 5).setStr("Text", "hello")));
        FAIL() << "parsed";
    } catch (const ParseException& e) {
        EXPECT_STREQ(e.what(), "not implemented");
    }
    // The throw comes before any field is read, so actionId keeps its default of 0 although the
    // message carries 5.
    EXPECT_EQ(announce.actionId, 0u);

    Report report;
    report.value = 1;
    qrmp::Message message;
    try {
        report.serialize(message);
        FAIL() << "serialized";
    } catch (const SerializeException& e) {
        EXPECT_STREQ(e.what(), "not implemented");
    }
    // The throw comes before any field is written, so the message stays without fields.
    EXPECT_EQ(QRMPMessageFieldCount(message.handle()), 0);
}
