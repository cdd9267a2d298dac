/*
 * Checks how each message the navigation UI sends is decoded, and that most of them cannot be
 * encoded back. receivedCases builds a table of ReceivedCase entries. Each entry pairs a
 * PeerMessage as it would arrive with a check that downcasts the decoded qrmp::AMessage to its
 * class and compares every member. Small factories build the shapes that many entries share: the
 * header, order actions, text-message actions and bare requests. The tests walk that table three
 * times: decode every entry, then drop or retype each field in turn and expect a parse failure,
 * then try to encode; separate tests cover the handshake's optional fields and the non-zero
 * constructor defaults.
 */
#include "local_messaging/navigation_ui/messages_from_ui.h"

#include "local_messaging/navigation_ui/test_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace jivora {
namespace {

using jivora_test::decoded;
using jivora_test::decodeFailure;
using jivora_test::described;
using jivora_test::encoded;
using jivora_test::FieldType;
using jivora_test::PeerField;
using jivora_test::PeerMessage;
using jivora_test::retyped;
using jivora_test::without;

// One decodable message: a label for traces, the fields it arrives with, and the assertions run on
// what decodes from them.
struct ReceivedCase {
    std::string name;
    PeerMessage wire; // what the UI sends
    // Takes the base class so that one table can hold every message type; expect() builds it for a
    // concrete class.
    std::function<void(const qrmp::AMessage&)> check;
    // Only request<M>() sets this, so only those eight entries are expected to encode back to
    // their own wire form, and every other entry must throw on encode.
    bool encodable = false; // the requests that carry nothing but "ActionId"
};

// Checks that the decoded message is an M and then its members.
template <class M>
std::function<void(const qrmp::AMessage&)> expect(std::function<void(const M&)> members)
{
    // The lambda captures members by value because it is stored in the table and called after this
    // function returns.
    return [members](const qrmp::AMessage& message) {
        // A null result means the MessageID decoded to some other class, which the assertion
        // reports before members is ever called.
        const M* typed = dynamic_cast<const M*>(&message);
        // ASSERT_NE returns only from this lambda, so the loops that call checks go on to the
        // remaining entries.
        ASSERT_NE(typed, nullptr);
        members(*typed);
    };
}

// Every wire message in this table starts with an Int8 MessageID, which selects the class it
// decodes to.
PeerMessage header(int8_t id)
{
    return PeerMessage().setInt8("MessageID", id);
}

PeerMessage orderAction(int8_t id)
{
    // Both values are above 2^31, so a member that read them as signed 32-bit numbers would not
    // compare equal.
    return header(id).setUint32("ActionId", 4000000000u).setUint32("OrderId", 4000000001u);
}

// The lambda more is optional: classes with extra fields pass one to check them, and plain order
// actions pass nothing.
template <class M>
std::function<void(const M&)> orderActionMembers(std::function<void(const M&)> more = nullptr)
{
    return [more](const M& m) {
        EXPECT_EQ(m.actionId, 4000000000u);
        EXPECT_EQ(m.orderId, 4000000001u);
        // Tested so that the default nullptr is never called.
        if (more)
            more(m);
    };
}

// For order actions that carry nothing beyond ActionId and OrderId.
template <class M>
ReceivedCase plainOrderAction(const std::string& name, int8_t id)
{
    return {name, orderAction(id), expect<M>(orderActionMembers<M>())};
}

template <class M>
ReceivedCase textMessageAction(const std::string& name, int8_t id)
{
    // MsgId is above 2^31 for the same reason as the order IDs.
    return {name, header(id).setUint32("ActionId", 21).setUint32("MsgId", 4000000002u), expect<M>([](const M& m) {
                EXPECT_EQ(m.actionId, 21u);
                EXPECT_EQ(m.msgId, 4000000002u);
            })};
}

template <class M>
ReceivedCase request(const std::string& name, int8_t id)
{
    // 3000000000 is outside the signed 32-bit range, and the trailing true fills
    // ReceivedCase::encodable.
    return {name, header(id).setUint32("ActionId", 3000000000u),
            expect<M>([](const M& m) { EXPECT_EQ(m.actionId, 3000000000u); }), true};
}

// Every class the UI sends, each field with a value of its own.
std::vector<ReceivedCase> receivedCases()
{
    // RequestStatusListAction, ChangeWorkingTimeStateAction, ChangeLogbookModeAction and
    // NavigationStateEvent get values other than their constructor defaults, so a field that is
    // never read cannot pass by accident.
    return {
        {"MorvaneInitDorvikAction",
         header(21)
             .setUint32("ActionId", 5)
             .setStr("Version", "1.0.8")
             .setUint32("KAInterval", 30)
             .setStr("JVVersion", "4.2")
             .setStr("JVBuild", "b77")
             .setStr("SNR", "SN-1"),
         expect<MorvaneInitDorvikAction>([](const MorvaneInitDorvikAction& m) {
             EXPECT_EQ(m.actionId, 5u);
             EXPECT_EQ(m.version, "1.0.8");
             EXPECT_EQ(m.kaInterval, 30u);
             EXPECT_EQ(m.jvVersion, "4.2");
             EXPECT_EQ(m.jvBuild, "b77");
             EXPECT_EQ(m.snr, "SN-1");
         })},
        request<RequestWorkingTimeStateAction>("RequestWorkingTimeStateAction", 19),
        request<RequestConnectionStateAction>("RequestConnectionStateAction", 22),
        request<RequestAllItemsAction>("RequestAllItemsAction", 23),
        request<RequestFeaturesInfoAction>("RequestFeaturesInfoAction", 38),
        request<SuspendAction>("SuspendAction", 48),
        request<RequestLogbookStateAction>("RequestLogbookStateAction", 59),
        request<RequestActivationStateAction>("RequestActivationStateAction", 61),
        request<RequestPrivacyStateAction>("RequestPrivacyStateAction", 62),
        {"RequestStatusListAction", header(24).setUint32("ActionId", 6).setUint32("Type", 2),
         expect<RequestStatusListAction>([](const RequestStatusListAction& m) {
             EXPECT_EQ(m.actionId, 6u);
             EXPECT_EQ(m.type, 2u);
         })},
        {"ChangeWorkingTimeStateAction", header(20).setUint32("ActionId", 7).setUint32("Action", 16),
         expect<ChangeWorkingTimeStateAction>([](const ChangeWorkingTimeStateAction& m) {
             EXPECT_EQ(m.actionId, 7u);
             EXPECT_EQ(m.action, 16u);
         })},
        {"ChangeLogbookModeAction", header(42).setUint32("ActionId", 8).setUint32("NewMode", 8),
         expect<ChangeLogbookModeAction>([](const ChangeLogbookModeAction& m) {
             EXPECT_EQ(m.actionId, 8u);
             EXPECT_EQ(m.newMode, 8u);
         })},
        {"SetDriverIdAction", header(47).setUint32("ActionId", 9).setUint32("DriverId", 4000000003u),
         expect<SetDriverIdAction>([](const SetDriverIdAction& m) {
             EXPECT_EQ(m.actionId, 9u);
             EXPECT_EQ(m.driverId, 4000000003u);
         })},
        {"SetOdometerAction", header(54).setUint32("ActionId", 10).setLong64("Val", 123456789012LL),
         expect<SetOdometerAction>([](const SetOdometerAction& m) {
             EXPECT_EQ(m.actionId, 10u);
             // 123456789012 needs more than 32 bits, so it shows whether Val is read as a full
             // Long64.
             EXPECT_EQ(m.val, 123456789012LL);
         })},
        {"SendStatusAction", header(40).setUint32("ActionId", 11).setUint32("StatusId", 12).setStr("Text", "late\n"),
         expect<SendStatusAction>([](const SendStatusAction& m) {
             EXPECT_EQ(m.actionId, 11u);
             EXPECT_EQ(m.statusId, 12u);
             // The trailing newline must come back unchanged, so decoding neither trims nor
             // replaces it.
             EXPECT_EQ(m.text, "late\n");
         })},
        {"SendTextMessageAction", header(41).setUint32("ActionId", 13).setStr("Text", "on my way"),
         expect<SendTextMessageAction>([](const SendTextMessageAction& m) {
             EXPECT_EQ(m.actionId, 13u);
             EXPECT_EQ(m.text, "on my way");
         })},
        plainOrderAction<MarkReadOrderAction>("MarkReadOrderAction", 26),
        plainOrderAction<AcceptOrderAction>("AcceptOrderAction", 27),
        {"RejectOrderAction", orderAction(28).setStr("Reason", "closed"),
         expect<RejectOrderAction>(orderActionMembers<RejectOrderAction>(
             [](const RejectOrderAction& m) { EXPECT_EQ(m.reason, "closed"); }))},
        {"CancelOrderAction", orderAction(29).setStr("Reason", "broken down"),
         expect<CancelOrderAction>(orderActionMembers<CancelOrderAction>(
             [](const CancelOrderAction& m) { EXPECT_EQ(m.reason, "broken down"); }))},
        plainOrderAction<StartOrderAction>("StartOrderAction", 30),
        plainOrderAction<SuspendOrderAction>("SuspendOrderAction", 31),
        plainOrderAction<ResumeOrderAction>("ResumeOrderAction", 32),
        plainOrderAction<CompleteOrderAction>("CompleteOrderAction", 33),
        {"SendStatusOrderAction", orderAction(34).setUint32("StatusId", 14).setStr("Text", "unloading"),
         expect<SendStatusOrderAction>(orderActionMembers<SendStatusOrderAction>([](const SendStatusOrderAction& m) {
             EXPECT_EQ(m.statusId, 14u);
             EXPECT_EQ(m.text, "unloading");
         }))},
        {"ChangeActiveStateAction", orderAction(35).setUint32("NewActiveState", 4),
         expect<ChangeActiveStateAction>(orderActionMembers<ChangeActiveStateAction>(
             [](const ChangeActiveStateAction& m) { EXPECT_EQ(m.newActiveState, 4u); }))},
        plainOrderAction<DeleteOrderAction>("DeleteOrderAction", 36),
        textMessageAction<MarkReadTextMessageAction>("MarkReadTextMessageAction", 37),
        textMessageAction<DeleteTextMessageAction>("DeleteTextMessageAction", 39),
        {"NavigationStateEvent",
         header(43)
             .setUint32("NavType", 2)
             .setInt32("UDst_Lat", -1)
             .setInt32("UDst_Long", -2)
             .setInt32("RDst_Lat", 4812345)
             .setInt32("RDst_Long", -1112345)
             .setUint32("ETA", 1700001000)
             .setLong64("Dist", 9876543210LL),
         expect<NavigationStateEvent>([](const NavigationStateEvent& m) {
             EXPECT_EQ(m.navType, 2u);
             // Negative values confirm that both destinations keep their coordinates signed.
             EXPECT_EQ(m.uDst.latitude, -1);
             EXPECT_EQ(m.uDst.longitude, -2);
             EXPECT_EQ(m.rDst.latitude, 4812345);
             EXPECT_EQ(m.rDst.longitude, -1112345);
             EXPECT_EQ(m.eta, 1700001000u);
             // Above 2^32, like the odometer value, so Dist must be read as a full Long64.
             EXPECT_EQ(m.dist, 9876543210LL);
         })},
        {"GPSEvent",
         header(51)
             .setBool("Val", true)
             .setInt32("Lat", -4812345)
             .setInt32("Long", 17999999)
             .setUint32("TS", 1700000005)
             .setUint16("Speed", 65535)
             .setUint16("Course", 35999)
             .setUint8("Sat", 255)
             .setUint16("HDOP", 120),
         expect<GPSEvent>([](const GPSEvent& m) {
             EXPECT_TRUE(m.val);
             EXPECT_EQ(m.latitude, -4812345);
             EXPECT_EQ(m.longitude, 17999999);
             EXPECT_EQ(m.ts, 1700000005u);
             // 65535 and 255 are the largest Uint16 and Uint8 values, so a narrower or signed
             // member would change them.
             EXPECT_EQ(m.speed, 65535);
             EXPECT_EQ(m.course, 35999);
             EXPECT_EQ(m.sat, 255);
             EXPECT_EQ(m.hdop, 120);
         })},
        {"DockingStateEvent", header(55).setBool("Docked", true),
         expect<DockingStateEvent>([](const DockingStateEvent& m) { EXPECT_TRUE(m.docked); })},
        {"PowerStateEvent", header(57).setBool("On", true),
         expect<PowerStateEvent>([](const PowerStateEvent& m) { EXPECT_TRUE(m.on); })},
    };
}

// Fields of the handshake (MessageID 21) whose absence still decodes; removal is expected to fail
// only for fields outside this set.
const std::set<std::string> handshakeOptionalFields = {"KAInterval", "JVVersion", "JVBuild", "SNR"};

// A library type that the field's own does not match.
FieldType otherType(FieldType type)
{
    // Gives each type a different one: Str becomes Uint32, Uint32 becomes Int32, and every other
    // type used here (Int32, Long64, Bool, Uint16, Uint8) becomes Uint32.
    switch (type) {
    case FieldType::Str: return FieldType::Uint32;
    case FieldType::Uint32: return FieldType::Int32;
    default: return FieldType::Uint32;
    }
}

TEST(MessagesFromUi, DecodeEveryFieldWithItsNameAndType)
{
    const std::vector<ReceivedCase> cases = receivedCases();
    // Pins the table at 33 entries, so an entry dropped from receivedCases is noticed.
    EXPECT_EQ(cases.size(), 33u);
    for (const ReceivedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // decoded() yields an owning pointer to the base class, and the check performs the
        // downcast.
        c.check(*decoded(c.wire));
    }
}

TEST(MessagesFromUi, FieldMissingOrOfAnotherTypeFailsToDecode)
{
    for (const ReceivedCase& c : receivedCases()) {
        for (const PeerField& field : c.wire.fields()) {
            // The ID only selects the class, so it is neither removed nor retyped here.
            if (field.name == "MessageID")
                continue;
            SCOPED_TRACE(c.name + " " + field.name);
            // Removal is skipped only for the four optional handshake fields, which decode with
            // defaults instead.
            if (handshakeOptionalFields.count(field.name) == 0) {
                EXPECT_EQ(decodeFailure(without(c.wire, field.name)), "cannot parse message");
            }
            // Retyping must fail for every field, optional ones included, so both the name and the
            // type are checked.
            EXPECT_EQ(decodeFailure(retyped(c.wire, field.name, otherType(field.type))), "cannot parse message");
        }
    }
}

TEST(MessagesFromUi, HandshakeWithoutItsOptionalFieldsDecodesWithDefaults)
{
    // Only the handshake fields that are required: ActionId and Version.
    PeerMessage wire = header(21).setUint32("ActionId", 1).setStr("Version", "1.0.7");
    const auto message = decoded(wire);
    const auto* init = dynamic_cast<const MorvaneInitDorvikAction*>(message.get());
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->actionId, 1u);
    EXPECT_EQ(init->version, "1.0.7");
    // Optional fields that are missing come out as zero or as an empty string.
    EXPECT_EQ(init->kaInterval, 0u);
    EXPECT_EQ(init->jvVersion, "");
    EXPECT_EQ(init->jvBuild, "");
    EXPECT_EQ(init->snr, "");

    // Each optional field on its own: the others still take their defaults.
    const auto partial = decoded(wire.setStr("JVBuild", "b9"));
    const auto* partialInit = dynamic_cast<const MorvaneInitDorvikAction*>(partial.get());
    ASSERT_NE(partialInit, nullptr);
    EXPECT_EQ(partialInit->jvBuild, "b9");
    EXPECT_EQ(partialInit->jvVersion, "");
    EXPECT_EQ(partialInit->kaInterval, 0u);
}

TEST(MessagesFromUi, OnlyTheBareRequestsCanBeEncoded)
{
    for (const ReceivedCase& c : receivedCases()) {
        SCOPED_TRACE(c.name);
        const auto message = decoded(c.wire);
        if (c.encodable) {
            // Compares readable descriptions of both sides, so a mismatch prints the fields that
            // differ.
            EXPECT_EQ(described(encoded(*message)), described(c.wire));
            continue;
        }
        // Every entry outside the bare requests must throw when encoded.
        qrmp::Message target;
        try {
            qrmp::AMessage::encode(*message, target);
            // Reached only if encode returned, which counts as a failure.
            ADD_FAILURE() << "encoded";
        } catch (const SerializeException& failure) {
            // Classes without an encoder throw SerializeException with this text.
            EXPECT_STREQ(failure.what(), "not implemented");
        }
    }
}

TEST(MessagesFromUi, ConstructorsSetTheDefaultsThatAreNotZero)
{
    // Each of these defaults differs from the value that its entry in receivedCases uses.
    EXPECT_EQ(RequestStatusListAction().type, 1u);
    EXPECT_EQ(ChangeWorkingTimeStateAction().action, 2u);
    EXPECT_EQ(ChangeLogbookModeAction().newMode, 2u);
    EXPECT_EQ(NavigationStateEvent().navType, 1u);
}

} // namespace
} // namespace jivora
