/*
 * Tests AMessage::decode and encode against a Directory that holds four local message classes
 * built with TableMessage. Each test builds the expected wire message with PeerMessage and
 * compares it through toPeer and fromPeer. The cases cover a decoded Status, each failure text of
 * decode, a class's own exception passing through unchanged, and encode replacing what the target
 * held or failing after the id is written.
 */
#include "local_messaging/qrmp/local_message.h"

#include "local_messaging/qrmp/directory.h"
#include "local_messaging/qrmp/table_message.h"
#include "local_messaging/qrmp/test_support.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using qrmp::AMessage;
using qrmp::Direction;
using qrmp_test::fromPeer;
using qrmp_test::PeerMessage;
using qrmp_test::toPeer;

namespace {

class Status : public qrmp::TableMessage<Status, 6, Direction::Both, AMessage> {
public:
    uint32_t modem = 0;
    std::string name;
    static constexpr auto fields()
    {
        return qrmp::fieldTable(qrmp::field("Modem", &Status::modem), qrmp::field("Name", &Status::name));
    }
};

// Declared as sent only, and decoding it fails with "not implemented", as the cases expect.
class Command : public qrmp::TableMessage<Command, 2, Direction::Sent, AMessage> {};

// Declared as received only, and encoding it fails with "not implemented".
class Report : public qrmp::TableMessage<Report, 10, Direction::Received, AMessage> {};

// A field name that the library refuses.
class Unwritable : public qrmp::TableMessage<Unwritable, 12, Direction::Both, AMessage> {
public:
    uint32_t value = 0;
    static constexpr auto fields() { return qrmp::fieldTable(qrmp::field("", &Unwritable::value)); }
};

// Its parse throws an exception that is not from the library, which decode passes on as
// std::logic_error.
class Faulty : public qrmp::TableMessage<Faulty, -3, Direction::Both, AMessage> {
public:
    void parse(const qrmp::Message&) override { throw std::logic_error("own failure"); }
};

class Envelope : public ::testing::Test {
protected:
    // Unwritable is not added, because encode needs no directory.
    Envelope() { directory.addAll<Status, Command, Report, Faulty>(); }

    boost::shared_ptr<AMessage> decode(const PeerMessage& wire) { return AMessage::decode(directory, *fromPeer(wire)); }

    // Returns the ParseException text, or "decoded" when decode succeeds; any other exception
    // escapes to the test.
    std::string decodeFailure(const PeerMessage& wire)
    {
        try {
            decode(wire);
        } catch (const ParseException& e) {
            return e.what();
        }
        return "decoded";
    }

    qrmp::Directory directory;
};

} // namespace

TEST_F(Envelope, DecodesTheClassThatMessageIdNames)
{
    const auto decoded = decode(PeerMessage().setInt8("MessageID", 6).setUint32("Modem", 4).setStr("Name", "x"));
    const auto* status = dynamic_cast<const Status*>(decoded.get());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->modem, 4u);
    EXPECT_EQ(status->name, "x");
}

TEST_F(Envelope, MessagesThatCannotBeDecodedFailWithTheirReason)
{
    // Each row pairs a wire message with the text decode should fail with. An Int8 id of -128
    // shows as 65408 (65536 minus 128). A Status without Name, or with Modem as a string, fails
    // the class's read and gives the generic text.
    const struct {
        PeerMessage wire;
        const char* failure;
    } cases[] = {
        {PeerMessage().setUint32("Modem", 4), "cannot parse message (missing MessageID field)"},
        {PeerMessage().setUint8("MessageID", 6), "cannot parse message (missing MessageID field)"},
        {PeerMessage().setInt8("MessageID", 99), "cannot parse message (unknown Message id 99)"},
        {PeerMessage().setInt8("MessageID", -1), "cannot parse message (unknown Message id 65535)"},
        {PeerMessage().setInt8("MessageID", -128), "cannot parse message (unknown Message id 65408)"},
        {PeerMessage().setInt8("MessageID", 2).setUint32("SeqNr", 0), "not implemented"},
        {PeerMessage().setInt8("MessageID", 6).setUint32("Modem", 4), "cannot parse message"},
        {PeerMessage().setInt8("MessageID", 6).setStr("Modem", "4").setStr("Name", "x"), "cannot parse message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire.toText());
        // SCOPED_TRACE labels any failure with the wire message of that row.
        EXPECT_EQ(decodeFailure(c.wire), c.failure);
    }
}

TEST_F(Envelope, AnotherFailureOfTheClassesParsePassesUnchanged)
{
    EXPECT_THROW(decode(PeerMessage().setInt8("MessageID", -3)), std::logic_error);
}

TEST_F(Envelope, EncodingLeavesTheIdAndTheClassesFieldsOnly)
{
    Status status;
    status.modem = 3;
    status.name = "op";
    qrmp::Message target;
    // Both the stray field and the old id must be gone after encode.
    target.setStr("Leftover", "x");
    target.setInt8("MessageID", 1);
    AMessage::encode(status, target);
    EXPECT_EQ(toPeer(target), PeerMessage().setInt8("MessageID", 6).setUint32("Modem", 3).setStr("Name", "op"));
}

TEST_F(Envelope, EncodingFailsAsSerializeException)
{
    qrmp::Message target;
    try {
        // The library refuses Unwritable's field name, and encode turns that refusal into the
        // generic serialize text.
        AMessage::encode(Unwritable(), target);
        FAIL() << "encoded";
    } catch (const SerializeException& e) {
        EXPECT_STREQ(e.what(), "cannot serialize message");
    }

    try {
        AMessage::encode(Report(), target);
        FAIL() << "encoded";
    } catch (const SerializeException& e) {
        EXPECT_STREQ(e.what(), "not implemented");
    }
    // The second encode cleared what the first left behind and wrote id 10 before failing, so that
    // id is all the target holds.
    EXPECT_EQ(toPeer(target), PeerMessage().setInt8("MessageID", 10)) << "raised after the id was written";
}
