/*
 * Tests the field tables that map a struct's members to named message fields. writeFields puts
 * each member into a Message under its table name, in table order, and readFields fills the
 * members back from a received message in the same order. The test_support helpers turn a Message
 * into a PeerMessage and back, so each test compares what was written with a message built field
 * by field. The local types cover required and optional fields, a table that extends its base
 * class's table, records nested under a name prefix through a FieldCodec specialization, and a
 * field with its own codec.
 */
#include "local_messaging/qrmp/field_table.h"

#include "local_messaging/qrmp/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using qrmp::field;
using qrmp::fieldTable;
using qrmp::Presence;
using qrmp_test::EveryType;
using qrmp_test::fromPeer;
using qrmp_test::PeerMessage;
using qrmp_test::toPeer;

namespace {

// In another order than EveryType declares its members.
constexpr auto everyTypeFields()
{
    // Each member type maps to its own library setter, as everyTypeOnTheWire spells out: U32 goes
    // through setUint32, L64 through setLong64 and C through setChr.
    return fieldTable(field("U32", &EveryType::u32), field("I8", &EveryType::i8), field("U8", &EveryType::u8),
                      field("I16", &EveryType::i16), field("U16", &EveryType::u16), field("I32", &EveryType::i32),
                      field("L64", &EveryType::l64), field("B", &EveryType::b), field("C", &EveryType::c),
                      field("S", &EveryType::s));
}

// The message the table should produce, built in the table's order with the values the first test
// assigns; the read tests take it as their input too.
PeerMessage everyTypeOnTheWire()
{
    PeerMessage m;
    m.setUint32("U32", 4000000000u).setInt8("I8", -5).setUint8("U8", 200).setInt16("I16", -300);
    m.setUint16("U16", 60000).setInt32("I32", -70000).setLong64("L64", -5000000000LL).setBool("B", true);
    return m.setChr("C", 'q').setStr("S", "text");
}

struct WithOptional {
    uint32_t first = 0;
    // Non-zero defaults show that an absent optional field is emptied to 0 and the empty string
    // rather than left at its default.
    uint32_t count = 9;
    std::string note = "default";

    static constexpr auto fields()
    {
        return fieldTable(field("First", &WithOptional::first),
                          field("Count", &WithOptional::count, Presence::Optional),
                          field("Note", &WithOptional::note, Presence::Optional));
    }
};

struct Base {
    uint32_t id = 0;
    static constexpr auto fields() { return fieldTable(field("Id", &Base::id)); }
};

struct Derived : Base {
    bool flag = false;
    // fieldTableAfter puts Base's table before Derived's own fields, so Id is written before Flag.
    static constexpr auto fields() { return qrmp::fieldTableAfter<Base>(field("Flag", &Derived::flag)); }
};

// A position written under a prefix, as a record inside a message.
struct Position {
    int32_t latitude = 0;
    int32_t longitude = 0;
    static constexpr auto fields()
    {
        return fieldTable(field("Lat", &Position::latitude), field("Long", &Position::longitude));
    }
};

class PrefixedNames {
public:
    // Only the pointer is kept, so the prefix string must outlive the object.
    explicit PrefixedNames(const char* prefix) : prefix_(prefix) {}
    // Joins the prefix and the name, so "Start_" and "Lat" give "Start_Lat". The returned pointer
    // points into composed_, so it holds only until the next call or the object's end.
    const char* operator()(const char* name)
    {
        composed_ = std::string(prefix_) + name;
        return composed_.c_str();
    }

private:
    const char* prefix_;
    std::string composed_;
};

// Written upper case; read as it comes.
struct ShoutingCodec {
    // Upper-cases the text byte by byte, so "Go on" is written as "GO ON". The cast to unsigned
    // char keeps toupper defined for negative char values.
    static void write(qrmp::Message& message, const char* name, const std::string& value)
    {
        std::string shouted = value;
        for (char& c : shouted)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        message.setStr(name, shouted);
    }
    static void read(const qrmp::Message& message, const char* name, std::string& value)
    {
        // Reads the text without changing its case, so a round trip gives back the upper-cased
        // text.
        message.getStr(name, value);
    }
};

struct Trip {
    Position start;
    Position end;
    std::string text;
    static constexpr auto fields()
    {
        // Each Position is written through FieldCodec<Position> with its field name as the prefix.
        // Text goes through ShoutingCodec instead.
        return fieldTable(field("Start_", &Trip::start), field("End_", &Trip::end),
                          field<ShoutingCodec>("Text", &Trip::text));
    }
};

} // namespace

namespace qrmp {
// Lets a Position member be written and read as a record. Its own table runs with each field name
// preceded by the name that the outer table gives the member.
template <>
struct FieldCodec<Position> {
    static void write(Message& message, const char* prefix, const Position& value)
    {
        writeFields(Position::fields(), value, message, PrefixedNames(prefix));
    }
    static void read(const Message& message, const char* prefix, Position& value)
    {
        readFields(Position::fields(), value, message, PrefixedNames(prefix));
    }
};
} // namespace qrmp

TEST(FieldTable, EveryFieldIsWrittenAsItsLibraryTypeInTableOrderAndReadBack)
{
    EveryType written;
    written.u32 = 4000000000u;
    written.i8 = -5;
    written.u8 = 200;
    written.i16 = -300;
    written.u16 = 60000;
    written.i32 = -70000;
    written.l64 = -5000000000LL;
    written.b = true;
    written.c = 'q';
    written.s = "text";
    qrmp::Message message;
    // With no name mapping, writeFields uses each table name as it stands.
    qrmp::writeFields(everyTypeFields(), written, message);
    EXPECT_EQ(toPeer(message), everyTypeOnTheWire()) << toPeer(message).toText();

    EveryType read;
    qrmp::readFields(everyTypeFields(), read, *fromPeer(everyTypeOnTheWire()));
    EXPECT_EQ(read, written);
}

TEST(FieldTable, ARequiredFieldThatIsAbsentOrOfAnotherTypeFailsTheRead)
{
    EveryType read;
    // Only U32 is present, so it is read. Then I8, next in table order, is absent and ends the
    // read with the absent-field exception.
    EXPECT_THROW(qrmp::readFields(everyTypeFields(), read, *fromPeer(PeerMessage().setUint32("U32", 1))),
                 qrmp::QRMPException<-1015>);
    EXPECT_EQ(read.u32, 1u) << "read in table order, up to the failure";
    PeerMessage wrongType = everyTypeOnTheWire();
    // This replaces U8 with a field of another type. U32 and I8 still read, and then U8 fails with
    // the wrong-type exception.
    wrongType.setUint32("U8", 200);
    EXPECT_THROW(qrmp::readFields(everyTypeFields(), read, *fromPeer(wrongType)), qrmp::QRMPException<-1021>);
}

TEST(FieldTable, AnAbsentOptionalFieldIsEmptiedAndAnyOtherFailureStillFails)
{
    WithOptional read;
    // Count and Note are absent, so Count goes from its default 9 to 0 and Note from "default" to
    // empty.
    qrmp::readFields(WithOptional::fields(), read, *fromPeer(PeerMessage().setUint32("First", 1)));
    EXPECT_EQ(read.first, 1u);
    EXPECT_EQ(read.count, 0u);
    EXPECT_EQ(read.note, "");

    qrmp::readFields(WithOptional::fields(), read,
                     *fromPeer(PeerMessage().setUint32("First", 1).setUint32("Count", 5).setStr("Note", "n")));
    EXPECT_EQ(read.count, 5u);
    EXPECT_EQ(read.note, "n");

    // Being optional covers only absence. Count present as a string fails just as a required field
    // of the wrong type would.
    EXPECT_THROW(qrmp::readFields(WithOptional::fields(), read,
                                  *fromPeer(PeerMessage().setUint32("First", 1).setStr("Count", "5"))),
                 qrmp::QRMPException<-1021>);
    EXPECT_THROW(qrmp::readFields(WithOptional::fields(), read, *fromPeer(PeerMessage())),
                 qrmp::QRMPException<-1015>)
        << "only optional fields may be absent";
}

TEST(FieldTable, ABaseTableComesFirst)
{
    Derived written;
    written.id = 7;
    written.flag = true;
    qrmp::Message message;
    qrmp::writeFields(Derived::fields(), written, message);
    EXPECT_EQ(toPeer(message), PeerMessage().setUint32("Id", 7).setBool("Flag", true));
}

TEST(FieldTable, RecordsAreWrittenUnderTheirPrefixAndAFieldMayChangeOnItsWay)
{
    Trip written;
    // The braces fill latitude and then longitude.
    written.start = {1, -2};
    written.end = {3, -4};
    written.text = "Go on";
    qrmp::Message message;
    qrmp::writeFields(Trip::fields(), written, message);
    // Record fields take the outer name as their prefix, so Start_ plus Lat gives Start_Lat, and
    // Text arrives upper-cased.
    const PeerMessage wire = PeerMessage()
                                 .setInt32("Start_Lat", 1)
                                 .setInt32("Start_Long", -2)
                                 .setInt32("End_Lat", 3)
                                 .setInt32("End_Long", -4)
                                 .setStr("Text", "GO ON");
    EXPECT_EQ(toPeer(message), wire);

    Trip read;
    qrmp::readFields(Trip::fields(), read, *fromPeer(wire));
    EXPECT_EQ(read.start.latitude, 1);
    EXPECT_EQ(read.start.longitude, -2);
    EXPECT_EQ(read.end.latitude, 3);
    EXPECT_EQ(read.end.longitude, -4);
    // The codec's read keeps the case, so the shouted text comes back as it went out.
    EXPECT_EQ(read.text, "GO ON");
}
