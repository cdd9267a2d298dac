/*
 * Tests the modem-manager messages where typed classes meet generic field lists. decode turns a
 * PeerMessage into a typed message through fromPeer and the directory. encode turns a typed
 * message into a qrmp::Message and then into a PeerMessage through toPeer, so each test compares
 * plain field lists. The tests cover what each command writes, what each report reads, the refusal
 * of incomplete or retyped reports, the one-way rule for each class, the directory's contents and
 * dispatch, and one trip over a real link to a simulated modem manager.
 */
#include "local_messaging/modem_manager/commands.h"
#include "local_messaging/modem_manager/pexal_directory.h"
#include "local_messaging/modem_manager/reports.h"

#include "local_messaging/qrmp/client_gateway.h"
#include "local_messaging/qrmp/test_support.h"
#include "runtime/exceptions.h"
#include "testing/local_peers/scoped_runtime_dir.h"
#include "testing/local_peers/simulated_modem_manager.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <functional>
#include <string>
#include <vector>

using qrmp_test::fromPeer;
using qrmp_test::PeerMessage;
using qrmp_test::toPeer;

namespace {

PeerMessage withId(int8_t id)
{
    // Every message starts with its class id as an Int8 field named MessageID.
    return PeerMessage().setInt8("MessageID", id);
}

boost::shared_ptr<qrmp::AMessage> decode(const PeerMessage& wire)
{
    return qrmp::AMessage::decode(pexal::PexalDirectory::instance(), *fromPeer(wire));
}

PeerMessage encode(const qrmp::AMessage& message)
{
    qrmp::Message target;
    qrmp::AMessage::encode(message, target);
    return toPeer(target);
}

// A copy, so that it outlives the decoded message.
template <class X>
X as(const boost::shared_ptr<qrmp::AMessage>& message)
{
    // The wrong class throws instead of giving a null pointer, so the test fails at the cast
    // rather than reading through nothing.
    const X* typed = dynamic_cast<const X*>(message.get());
    if (typed == nullptr)
        throw std::logic_error("decoded as another class");
    return *typed;
}

// Which overload each message reached, by its place among the overloads.
class SlotRecorder : public pexal::IPexalProtocolHandler {
public:
    // Slots follow the order of these overloads, not the message ids: the report ids 1, 6, 7 and
    // 10 take slots 1 to 4.
    void handle(const pexal::AcknowledgeMessage&) override { slots.push_back(1); }
    void handle(const pexal::ModemStatusReport&) override { slots.push_back(2); }
    void handle(const pexal::ModemErrorReport&) override { slots.push_back(3); }
    void handle(const pexal::ParameterReport&) override { slots.push_back(4); }
    void handle(const pexal::SetConnectionMode&) override { slots.push_back(5); }
    void handle(const pexal::ResetConnection&) override { slots.push_back(6); }
    void handle(const pexal::RequestModemStatus&) override { slots.push_back(7); }
    void handle(const pexal::SetNotificationMask&) override { slots.push_back(8); }
    void handle(const pexal::RequestLastModemError&) override { slots.push_back(9); }
    void handle(const pexal::RequestParameter&) override { slots.push_back(10); }
    void handle(const pexal::SetPreferredOperatorList&) override { slots.push_back(11); }

    std::vector<int> slots;
};

template <class X>
X command(uint32_t seqNr, const std::function<void(X&)>& fill = nullptr)
{
    // seqNr lives in ACommand, so X must be a command class.
    X message;
    message.seqNr = seqNr;
    // A null fill leaves every other field at its default.
    if (fill)
        fill(message);
    return message;
}

// Copies one field as the peer recorded it.
PeerMessage& put(PeerMessage& message, const local_peers::PeerField& field)
{
    using local_peers::FieldType;
    // Only the field types used by the reports in these tests are copied; any other type throws
    // rather than being dropped without notice.
    switch (field.type) {
    case FieldType::Int8:
        return message.setInt8(field.name, static_cast<int8_t>(field.number));
    case FieldType::Uint8:
        return message.setUint8(field.name, static_cast<uint8_t>(field.number));
    case FieldType::Uint32:
        return message.setUint32(field.name, static_cast<uint32_t>(field.number));
    case FieldType::Str:
        return message.setStr(field.name, field.text);
    default:
        throw std::logic_error("a type no modem-manager message uses");
    }
}

PeerMessage fullStatusReport()
{
    // Carries all eight status fields besides the id, so leaving out any one of them gives a
    // partial report.
    return withId(6)
        .setUint32("Modem", 4)
        .setUint32("Mode", 1)
        .setUint8("Sig", 23)
        .setStr("OperNum", "26201")
        .setStr("OperName", "Op")
        .setUint32("GSM", 5)
        .setUint32("GPRS", 1)
        .setUint32("PPP", 2);
}

} // namespace

TEST(PexalMessages, EveryCommandIsWrittenWithExactlyItsFields)
{
    // Commands built by default still write every field: SeqNr 0 and, for
    // SetPreferredOperatorList, an empty PLMN.
    const struct {
        PeerMessage encoded;
        PeerMessage expected;
    } cases[] = {
        {encode(command<pexal::SetConnectionMode>(26, [](auto& m) { m.mode = 2; })),
         withId(2).setUint32("SeqNr", 26).setUint32("Mode", 2)},
        {encode(pexal::ResetConnection()), withId(3).setUint32("SeqNr", 0)},
        {encode(command<pexal::RequestModemStatus>(7)), withId(4).setUint32("SeqNr", 7)},
        {encode(command<pexal::SetNotificationMask>(0, [](auto& m) { m.mask = 0x33; })),
         withId(5).setUint32("SeqNr", 0).setUint32("Mask", 0x33)},
        {encode(pexal::RequestLastModemError()), withId(8).setUint32("SeqNr", 0)},
        {encode(command<pexal::RequestParameter>(0, [](auto& m) { m.param = "SIMid"; })),
         withId(9).setUint32("SeqNr", 0).setStr("Param", "SIMid")},
        {encode(command<pexal::SetPreferredOperatorList>(25, [](auto& m) { m.plmn = "26201,26202"; })),
         withId(11).setUint32("SeqNr", 25).setStr("PLMN", "26201,26202")},
        {encode(pexal::SetPreferredOperatorList()), withId(11).setUint32("SeqNr", 0).setStr("PLMN", "")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.encoded, c.expected) << c.encoded.toText();
}

TEST(PexalMessages, EveryReportIsReadFromItsFields)
{
    const auto acknowledge =
        as<pexal::AcknowledgeMessage>(decode(withId(1).setUint32("SeqNr", 25).setUint32("Res", 3)));
    EXPECT_EQ(acknowledge.seqNr, 25u);
    EXPECT_EQ(acknowledge.res, 3u) << "a result other than 1 is decoded like any other";

    const auto status = as<pexal::ModemStatusReport>(decode(fullStatusReport()));
    EXPECT_EQ(status.modem, 4u);
    EXPECT_EQ(status.mode, 1u);
    EXPECT_EQ(status.sig, 23);
    EXPECT_EQ(status.operNum, "26201");
    EXPECT_EQ(status.operName, "Op");
    EXPECT_EQ(status.gsm, 5u);
    EXPECT_EQ(status.gprs, 1u);
    EXPECT_EQ(status.ppp, 2u);

    EXPECT_EQ(as<pexal::ModemErrorReport>(decode(withId(7).setUint32("Error", 12))).error, 12u);

    const auto parameter = as<pexal::ParameterReport>(decode(withId(10).setStr("Param", "QRV0").setStr("Val", "")));
    EXPECT_EQ(parameter.param, "QRV0");
    EXPECT_EQ(parameter.val, "");
}

TEST(PexalMessages, AReportLackingAnyFieldOrCarryingOneOfAnotherTypeIsNotDecoded)
{
    const std::vector<PeerMessage> complete = {
        withId(1).setUint32("SeqNr", 1).setUint32("Res", 1),
        fullStatusReport(),
        withId(7).setUint32("Error", 1),
        withId(10).setStr("Param", "LUP").setStr("Val", "1"),
    };
    for (const PeerMessage& full : complete) {
        // skipped starts at 1, so MessageID is always kept and the directory still finds the
        // class. Each other field in turn is either left out (partial) or replaced by a Long64 of
        // the same name (retyped).
        for (size_t skipped = 1; skipped < full.fields().size(); ++skipped) {
            PeerMessage partial;
            PeerMessage retyped;
            for (size_t i = 0; i < full.fields().size(); ++i) {
                const local_peers::PeerField& f = full.fields()[i];
                if (i == skipped) {
                    retyped.setLong64(f.name, 1);
                } else {
                    put(partial, f);
                    put(retyped, f);
                }
            }
            // Both kinds must end in a ParseException with the same text.
            for (const PeerMessage& wire : {partial, retyped}) {
                SCOPED_TRACE(wire.toText());
                try {
                    decode(wire);
                    ADD_FAILURE() << "decoded";
                } catch (const ParseException& e) {
                    EXPECT_STREQ(e.what(), "cannot parse message");
                }
            }
        }
    }
}

TEST(PexalMessages, EachClassTravelsOnlyItsOwnWay)
{
    // Each command id is sent with every command field present, so the refusal cannot come from a
    // missing field, only from the class being sent and never parsed.
    for (int8_t id : {2, 3, 4, 5, 8, 9, 11}) {
        SCOPED_TRACE(static_cast<int>(id));
        try {
            decode(withId(id).setUint32("SeqNr", 0).setUint32("Mode", 2).setUint32("Mask", 1).setStr("Param", "LUP")
                       .setStr("PLMN", ""));
            ADD_FAILURE() << "a command was parsed";
        } catch (const ParseException& e) {
            EXPECT_STREQ(e.what(), "not implemented");
        }
    }
    for (int8_t id : {1, 6, 7, 10}) {
        SCOPED_TRACE(static_cast<int>(id));
        const auto report = pexal::PexalDirectory::instance().find(id)->create();
        try {
            encode(*report);
            ADD_FAILURE() << "a report was serialized";
        } catch (const SerializeException& e) {
            EXPECT_STREQ(e.what(), "not implemented");
        }
    }
}

TEST(PexalMessages, TheDirectoryHoldsTheElevenClassesAndEachReachesItsOwnOverload)
{
    // id -> place of the class's overload in the handler
    const std::vector<std::pair<int8_t, int>> classes = {{1, 1}, {2, 5}, {3, 6},  {4, 7},   {5, 8},  {6, 2},
                                                          {7, 3}, {8, 9}, {9, 10}, {10, 4}, {11, 11}};
    SlotRecorder handler;
    std::vector<int> expected;
    for (const auto& [id, slot] : classes) {
        SCOPED_TRACE(static_cast<int>(id));
        const qrmp::AMessageFactory* factory = pexal::PexalDirectory::instance().find(id);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->messageId(), id);
        const auto message = factory->create();
        EXPECT_EQ(message->messageId(), id);
        // accept casts to the concrete class, so each class lands in its own overload; slots
        // records the order in which they arrived.
        dynamic_cast<const pexal::APexalMessage&>(*message).accept(handler);
        expected.push_back(slot);
    }
    EXPECT_EQ(handler.slots, expected);
    int registered = 0;
    // Goes through all 256 int8_t ids, so a stray registration under any id would push the count
    // above eleven.
    for (int id = -128; id <= 127; ++id)
        registered += pexal::PexalDirectory::instance().find(static_cast<int8_t>(id)) != nullptr;
    EXPECT_EQ(registered, 11);
}

// The daemon's side of the modem-manager link: commands reach the modem
// manager exactly as encoded, and its reports come back decoded.
TEST(PexalMessages, CommandsAndReportsCrossALinkToASimulatedModemManager)
{
    // Declared first, so it is destroyed last, after the gateway and the simulated modem manager.
    local_peers::ScopedRuntimeDir runtimeDir;
    qrmp_test::LoopDriver loop;
    local_peers::SimulatedModemManager modemManager{"modem"};
    qrmp_test::RecordingHandler received;
    qrmp::ClientGateway gateway(1, 2);
    gateway.setHandler(&received);
    // The modem manager listens before the gateway activates, so the connection can be asserted at
    // once.
    modemManager.listen();
    gateway.activate("modem");
    ASSERT_TRUE(gateway.isConnected());

    pexal::SetNotificationMask mask;
    mask.mask = 0x33;
    auto encoded = boost::make_shared<qrmp::Message>();
    qrmp::AMessage::encode(mask, *encoded);
    gateway.send(encoded, false);
    // Sending goes through the event loop, so the loop is run until the modem manager has recorded
    // a message.
    ASSERT_TRUE(loop.runUntil([&] { return !modemManager.received().empty(); }, modemManager));
    EXPECT_EQ(modemManager.received()[0], withId(5).setUint32("SeqNr", 0).setUint32("Mask", 0x33));

    modemManager.send(fullStatusReport());
    ASSERT_TRUE(loop.runUntil([&] { return !received.messages.empty(); }, modemManager));
    // The handler records raw field lists, so decode is needed here to read the typed report.
    EXPECT_EQ(as<pexal::ModemStatusReport>(decode(received.messages[0])).ppp, 2u);
}
