/*
 * Checks how each message the daemon sends to the navigation UI is encoded, and how those classes
 * behave when they arrive from the UI. Each SentCase pairs a factory that builds and fills a
 * message with the PeerMessage the UI should receive. filledCases sets every member to a value of
 * its own, and defaultCases leaves each message as its constructor does. The encoding tests
 * compare readable descriptions of the encoded message and the expected wire form, including field
 * names, types and order. The remaining tests expect every class except AcknowledgeMessage and
 * KeepAliveEvent to be refused on arrival, and a field that the library refuses to be reported as
 * a serialize failure.
 */
#include "local_messaging/navigation_ui/messages_to_ui.h"

#include "local_messaging/navigation_ui/test_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jivora {
namespace {

using jivora_test::decoded;
using jivora_test::decodeFailure;
using jivora_test::described;
using jivora_test::encoded;
using jivora_test::PeerMessage;
using jivora_test::withDefaultOrder;
using jivora_test::withDefaultStatus;
using jivora_test::withDefaultText;

// One sent message: a label, a way to build it, and the fields, in order, that the UI should
// receive.
struct SentCase {
    std::string name;
    // A factory rather than an instance, so each test builds a fresh message and one table can
    // hold mixed classes.
    std::function<std::unique_ptr<AJivoraMessage>()> build;
    PeerMessage wire; // what the UI receives
};

// Builds an M, lets fill set its members, and returns it as the base class; with no fill, the
// constructor defaults stay.
template <class M>
std::function<std::unique_ptr<AJivoraMessage>()> built(std::function<void(M&)> fill = nullptr)
{
    // Captures fill by value because the lambda is stored in the table and called later.
    return [fill] {
        auto message = std::make_unique<M>();
        if (fill)
            fill(*message);
        // The unique_ptr<M> converts to unique_ptr<AJivoraMessage> on return.
        return message;
    };
}

// Every expected wire message starts with the Int8 MessageID of its class.
PeerMessage header(int8_t id)
{
    return PeerMessage().setInt8("MessageID", id);
}

// An order with every member set, matched field by field by withFilledOrder below.
OrderData filledOrder()
{
    OrderData order;
    order.id = 90001;
    order.type = 2;
    order.state = 4;
    order.recvAt = 1700000000;
    order.lmt = 1700000300;
    order.as = 2;
    order.aas = 6;
    order.dest = {5212345, -1234567};
    order.pa = 1700007200;
    order.num = "N-1";
    // The CR LF pair in this text is expected to arrive as a single space in Order_Text.
    order.text = "to\r\nyard";
    // In Order_TN each entry is expected as name;number with entries joined by a pipe, and the
    // pipe inside the second name arrives as a space.
    order.tn = {{"0171", "Ann"}, {"0172", "Bo|b"}};
    order.destDesc = "dock 4";
    return order;
}

// The Order_ fields as the UI should receive filledOrder(), in the order they must appear.
PeerMessage withFilledOrder(PeerMessage message)
{
    return message.setUint32("Order_Id", 90001)
        .setUint32("Order_Type", 2)
        .setUint32("Order_State", 4)
        .setUint32("Order_RecvAt", 1700000000)
        .setUint32("Order_LMT", 1700000300)
        .setUint32("Order_AS", 2)
        .setUint32("Order_AAS", 6)
        .setInt32("Order_Dest_Lat", 5212345)
        .setInt32("Order_Dest_Long", -1234567)
        .setUint32("Order_PA", 1700007200)
        .setStr("Order_Num", "N-1")
        .setStr("Order_Text", "to yard")
        .setStr("Order_TN", "Ann;0171|Bo b;0172")
        .setStr("Order_DestDesc", "dock 4");
}

// Unlike the order text, the newline in this text is expected to arrive unchanged.
TextMessageData filledText()
{
    TextMessageData msg;
    msg.id = 31;
    msg.read = true;
    msg.text = "call\nback";
    return msg;
}

PeerMessage withFilledText(PeerMessage message)
{
    return message.setUint32("Msg_Id", 31).setBool("Msg_Read", true).setStr("Msg_Text", "call\nback");
}

// Every class the daemon sends, each member set to a value of its own.
std::vector<SentCase> filledCases()
{
    // Values such as 4000000000, 5000000000, -7000000000 and 4294967296 lie beyond the signed
    // 32-bit range, so they show whether members are written at their full width and sign.
    return {
        {"AcknowledgeMessage", built<AcknowledgeMessage>([](auto& m) { m.actionId = 4000000000u; m.error = 2; }),
         header(1).setUint32("ActionId", 4000000000u).setUint32("Error", 2)},
        {"KeepAliveEvent", built<KeepAliveEvent>(), header(15)},
        {"DorvikInitMorvaneAction",
         built<DorvikInitMorvaneAction>([](auto& m) { m.actionId = 3; m.version = "1.0.8"; m.navStateUpdate = 57; }),
         header(18).setUint32("ActionId", 3).setStr("Version", "1.0.8").setUint32("NavStateUpdate", 57)},
        {"RequestDockingStateAction", built<RequestDockingStateAction>([](auto& m) { m.actionId = 8; }),
         header(56).setUint32("ActionId", 8)},
        {"RequestPowerStateAction", built<RequestPowerStateAction>([](auto& m) { m.actionId = 9; }),
         header(58).setUint32("ActionId", 9)},
        {"ConnectionStateEvent", built<ConnectionStateEvent>([](auto& m) { m.connected = true; }),
         header(2).setBool("Connected", true)},
        {"ActivationStateEvent", built<ActivationStateEvent>([](auto& m) { m.state = 4; }),
         header(60).setUint32("State", 4)},
        {"PrivacyStateEvent", built<PrivacyStateEvent>([](auto& m) { m.pm = true; }), header(52).setBool("PM", true)},
        {"FeaturesInfoEvent",
         built<FeaturesInfoEvent>([](auto& m) {
             m.wtr = true;
             // Logbook stays false among true neighbours, so two crossed fields would show.
             m.logbook = false;
             m.askDriverId = true;
             m.gpsFeed = true;
         }),
         header(13)
             .setBool("WTR", true)
             .setBool("Logbook", false)
             .setBool("AskDriverId", true)
             .setBool("GpsFeed", true)},
        {"GPSFeedEvent", built<GPSFeedEvent>([](auto& m) { m.enabled = true; }), header(53).setBool("Enabled", true)},
        {"LogbookStateEvent",
         built<LogbookStateEvent>([](auto& m) {
             // 5000000000 and 4294967296 need more than 32 bits and Odo is negative, so each
             // Long64 field must keep both its sign and its width.
             m.cOdo = 5000000000LL;
             m.state = 8;
             m.aModes = 14;
             m.valid = true;
             m.started = 1700000000;
             m.odo = -7000000000LL;
             m.dur = 3600;
             m.dist = 4294967296LL;
         }),
         header(16)
             .setLong64("Logbook_COdo", 5000000000LL)
             .setUint32("Logbook_State", 8)
             .setUint32("Logbook_AModes", 14)
             .setBool("Logbook_Valid", true)
             .setUint32("Logbook_Started", 1700000000)
             .setLong64("Logbook_Odo", -7000000000LL)
             .setUint32("Logbook_Dur", 3600)
             .setLong64("Logbook_Dist", 4294967296LL)},
        {"CurrentWorkingTimeStateEvent",
         built<CurrentWorkingTimeStateEvent>([](auto& m) {
             // Each member gets a distinct value, so two swapped fields would not encode the same.
             m.currentState = 1;
             m.allowedActions = 12;
             m.lastAction = 11;
             m.startOfWork = 12;
             m.endOfWork = 13;
             m.startOfLastPause = 14;
             m.endOfLastPause = 15;
         }),
         header(44)
             .setUint32("CurrentState", 1)
             .setUint32("AllowedActions", 12)
             .setUint32("LastAction", 11)
             .setUint32("StartOfWork", 12)
             .setUint32("EndOfWork", 13)
             .setUint32("StartOfLastPause", 14)
             .setUint32("EndOfLastPause", 15)},
        {"InboxInfoEvent", built<InboxInfoEvent>([](auto& m) { m.orders = 25; m.textMessages = 3; }),
         header(45).setUint32("Orders", 25).setUint32("TextMessages", 3)},
        {"OrderInfoEvent", built<OrderInfoEvent>([](auto& m) { m.order = filledOrder(); }),
         withFilledOrder(header(3))},
        {"OrderReceivedEvent", built<OrderReceivedEvent>([](auto& m) { m.order = filledOrder(); }),
         withFilledOrder(header(4))},
        {"OrderModifiedEvent", built<OrderModifiedEvent>([](auto& m) { m.order = filledOrder(); m.remote = true; }),
         withFilledOrder(header(5)).setBool("Remote", true)},
        {"OrderDeletedEvent", built<OrderDeletedEvent>([](auto& m) { m.orderId = 90001; m.remote = true; }),
         header(6).setUint32("OrderId", 90001).setBool("Remote", true)},
        {"TextMessageInfoEvent", built<TextMessageInfoEvent>([](auto& m) { m.msg = filledText(); }),
         withFilledText(header(7))},
        {"TextMessageReceivedEvent", built<TextMessageReceivedEvent>([](auto& m) { m.msg = filledText(); }),
         withFilledText(header(8))},
        {"TextMessageModifiedEvent",
         built<TextMessageModifiedEvent>([](auto& m) { m.msg = filledText(); m.remote = true; }),
         withFilledText(header(9)).setBool("Remote", true)},
        {"TextMessageDeletedEvent", built<TextMessageDeletedEvent>([](auto& m) { m.msgId = 31; m.remote = true; }),
         header(10).setUint32("MsgId", 31).setBool("Remote", true)},
        {"StatusListInfoEvent", built<StatusListInfoEvent>([](auto& m) { m.count = 6; m.type = 1; }),
         header(46).setUint32("Type", 1).setUint32("Count", 6)},
        {"StatusInfoEvent",
         built<StatusInfoEvent>([](auto& m) { m.status.id = 12; m.status.type = 3; m.status.text = "at\r\nsite"; }),
         header(11).setUint32("Status_Id", 12).setUint32("Status_Type", 3).setStr("Status_Text", "at\r\nsite")},
        {"StatusListUpdatedEvent", built<StatusListUpdatedEvent>([](auto& m) { m.type = 1; }),
         header(12).setUint32("Type", 1)},
    };
}

// Every class the daemon sends as its constructor leaves it.
std::vector<SentCase> defaultCases()
{
    // KeepAliveEvent is absent because it has no members; the expected values mirror the
    // initializers in messages_to_ui.h, such as Error 1, State 1, Logbook_State 2, CurrentState 3
    // and Type 2.
    return {
        {"AcknowledgeMessage", built<AcknowledgeMessage>(), header(1).setUint32("ActionId", 0).setUint32("Error", 1)},
        {"DorvikInitMorvaneAction", built<DorvikInitMorvaneAction>(),
         header(18).setUint32("ActionId", 0).setStr("Version", "").setUint32("NavStateUpdate", 0)},
        {"RequestDockingStateAction", built<RequestDockingStateAction>(), header(56).setUint32("ActionId", 0)},
        {"RequestPowerStateAction", built<RequestPowerStateAction>(), header(58).setUint32("ActionId", 0)},
        {"ConnectionStateEvent", built<ConnectionStateEvent>(), header(2).setBool("Connected", false)},
        {"ActivationStateEvent", built<ActivationStateEvent>(), header(60).setUint32("State", 1)},
        {"PrivacyStateEvent", built<PrivacyStateEvent>(), header(52).setBool("PM", false)},
        {"FeaturesInfoEvent", built<FeaturesInfoEvent>(),
         header(13)
             .setBool("WTR", false)
             .setBool("Logbook", false)
             .setBool("AskDriverId", false)
             .setBool("GpsFeed", false)},
        {"GPSFeedEvent", built<GPSFeedEvent>(), header(53).setBool("Enabled", false)},
        {"LogbookStateEvent", built<LogbookStateEvent>(),
         header(16)
             .setLong64("Logbook_COdo", 0)
             .setUint32("Logbook_State", 2)
             .setUint32("Logbook_AModes", 0)
             .setBool("Logbook_Valid", false)
             .setUint32("Logbook_Started", 0)
             .setLong64("Logbook_Odo", 0)
             .setUint32("Logbook_Dur", 0)
             .setLong64("Logbook_Dist", 0)},
        {"CurrentWorkingTimeStateEvent", built<CurrentWorkingTimeStateEvent>(),
         header(44)
             .setUint32("CurrentState", 3)
             .setUint32("AllowedActions", 0)
             .setUint32("LastAction", 0)
             .setUint32("StartOfWork", 0)
             .setUint32("EndOfWork", 0)
             .setUint32("StartOfLastPause", 0)
             .setUint32("EndOfLastPause", 0)},
        {"InboxInfoEvent", built<InboxInfoEvent>(), header(45).setUint32("Orders", 0).setUint32("TextMessages", 0)},
        {"OrderInfoEvent", built<OrderInfoEvent>(), withDefaultOrder(header(3))},
        {"OrderReceivedEvent", built<OrderReceivedEvent>(), withDefaultOrder(header(4))},
        {"OrderModifiedEvent", built<OrderModifiedEvent>(), withDefaultOrder(header(5)).setBool("Remote", false)},
        {"OrderDeletedEvent", built<OrderDeletedEvent>(), header(6).setUint32("OrderId", 0).setBool("Remote", false)},
        {"TextMessageInfoEvent", built<TextMessageInfoEvent>(), withDefaultText(header(7))},
        {"TextMessageReceivedEvent", built<TextMessageReceivedEvent>(), withDefaultText(header(8))},
        {"TextMessageModifiedEvent", built<TextMessageModifiedEvent>(),
         withDefaultText(header(9)).setBool("Remote", false)},
        {"TextMessageDeletedEvent", built<TextMessageDeletedEvent>(),
         header(10).setUint32("MsgId", 0).setBool("Remote", false)},
        {"StatusListInfoEvent", built<StatusListInfoEvent>(), header(46).setUint32("Type", 2).setUint32("Count", 0)},
        {"StatusInfoEvent", built<StatusInfoEvent>(), withDefaultStatus(header(11))},
        {"StatusListUpdatedEvent", built<StatusListUpdatedEvent>(), header(12).setUint32("Type", 2)},
    };
}

// Order matters here: StatusListInfoEvent declares count before type, but its field table, and so
// the expected wire, puts Type first.
TEST(MessagesToUi, EncodeEveryMemberWithItsNameTypeAndPlace)
{
    const std::vector<SentCase> cases = filledCases();
    // 24 classes; defaultCases has one fewer because it lacks KeepAliveEvent.
    EXPECT_EQ(cases.size(), 24u);
    // Streaming c.name labels which class failed, since this loop has no SCOPED_TRACE.
    for (const SentCase& c : cases)
        EXPECT_EQ(described(encoded(*c.build())), described(c.wire)) << c.name;
}

TEST(MessagesToUi, EncodeTheirDefaults)
{
    // Defaults are written rather than skipped, so zeros, false and empty strings still appear on
    // the wire.
    for (const SentCase& c : defaultCases())
        EXPECT_EQ(described(encoded(*c.build())), described(c.wire)) << c.name;
}

TEST(MessagesToUi, ArrivingFromTheUiFailToDecodeAsNotImplemented)
{
    for (const SentCase& c : filledCases()) {
        // These two derive from EitherWay, the only classes in messages_to_ui.h that are parsed on
        // arrival, and they are tested below.
        if (c.name == "AcknowledgeMessage" || c.name == "KeepAliveEvent")
            continue;
        // The very wire form that encoding produces is refused with this text instead of being
        // parsed.
        EXPECT_EQ(decodeFailure(c.wire), "not implemented") << c.name;
    }
}

TEST(MessagesToUi, AcknowledgementAndKeepAliveFromTheUiDecode)
{
    const auto ack = decoded(header(1).setUint32("ActionId", 77).setUint32("Error", 2));
    const auto* acknowledge = dynamic_cast<const AcknowledgeMessage*>(ack.get());
    ASSERT_NE(acknowledge, nullptr);
    EXPECT_EQ(acknowledge->actionId, 77u);
    EXPECT_EQ(acknowledge->error, 2u);

    // Without Error the parse fails, so neither acknowledgement field is optional.
    EXPECT_EQ(decodeFailure(header(1).setUint32("ActionId", 77)), "cannot parse message");
    // Error sent as a Bool rather than a Uint32 also fails the parse.
    EXPECT_EQ(decodeFailure(header(1).setUint32("ActionId", 77).setBool("Error", true)), "cannot parse message");

    // A keep-alive reads nothing, whatever else it carries.
    EXPECT_NE(dynamic_cast<const KeepAliveEvent*>(decoded(header(15)).get()), nullptr);
    EXPECT_NE(dynamic_cast<const KeepAliveEvent*>(decoded(header(15).setStr("Extra", "x")).get()), nullptr);
}

TEST(MessagesToUi, FieldTheLibraryRefusesFailsAsCannotSerialize)
{
    // The library refuses a text longer than a whole message may be.
    OrderReceivedEvent event;
    // One character past QRMP_MAX_MESSAGE_SIZE, so this string alone cannot fit in a message.
    event.order.text.assign(QRMP_MAX_MESSAGE_SIZE + 1, 'x');
    qrmp::Message target;
    try {
        // Goes through the library encoder, so the refusal it reports is the one being translated.
        qrmp::AMessage::encode(event, target);
        // Reached only if no exception was thrown.
        FAIL() << "encoded";
    } catch (const SerializeException& failure) {
        // A library refusal gives this text, which is distinct from the "not implemented" thrown
        // for classes that have no encoder.
        EXPECT_STREQ(failure.what(), "cannot serialize message");
    }
}

} // namespace
} // namespace jivora
