// Deliberately includes no message class: linking the library alone must make
// every class known to the registry.

#include "fleet_server/message_registry.h"

#include "fleet_server/kavrin_message.h"
#include "fleet_server/protocol_handler.h"
#include "fleet_server/test_bytes.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavrin;
using namespace kavrin::test;

namespace {

// Direction each class is tested for: the second test expects ToDevice classes to parse but refuse
// toMessage, ToServer classes to write but refuse parse (the activation request excepted), and
// Both to do both.
enum Travels { ToDevice, ToServer, Both };

// One row of the table below: a message id and the direction its class must accept.
struct Expected {
    uint16_t id;
    Travels travels;
};

// In the order of the handler's overloads.
const Expected classes[] = {
    {0x1408, Both},     {0x142E, Both},     {0x142F, Both},     {0x1417, ToDevice}, {0x142A, ToDevice},
    {0x1403, ToDevice}, {0x1404, ToDevice}, {0x1405, ToDevice}, {0x141D, ToDevice}, {0x1406, Both},
    {0x140A, ToDevice}, {0x140B, ToDevice}, {0x140C, ToDevice}, {0x140D, Both},     {0x141B, ToDevice},
    {0x1421, ToDevice}, {0x1422, ToDevice}, {0x1424, ToDevice}, {0x1419, ToDevice}, {0x1429, ToDevice},
    {0x1427, ToDevice}, {0x1428, ToDevice}, {0x1425, ToDevice}, {0x1430, ToDevice}, {0x1426, ToDevice},
    {0x141E, ToDevice}, {0x1416, ToServer}, {0x1418, ToServer}, {0x142B, ToServer}, {0x1401, ToServer},
    {0x1402, ToServer}, {0x1407, ToServer}, {0x1409, ToServer}, {0x140E, ToServer}, {0x1410, ToServer},
    {0x140F, ToServer}, {0x1413, ToServer}, {0x1414, ToServer}, {0x141C, ToServer}, {0x142C, ToServer},
    {0x1415, ToServer}, {0x1420, ToServer}, {0x1411, ToServer}, {0x1412, ToServer}, {0x141A, ToServer},
    {0x141F, ToServer},
};
// The one ToServer class whose parse does not throw "not implemented", so the direction test
// exempts it; it is ActivationRequestMsg's id.
constexpr uint16_t activationRequestId = 0x1416;

// What one handle call saw: the overload's index and the message's address, compared with the
// created object to show accept passed that very object.
struct Call {
    int overload;
    const void* message;
};

// Records which overload each accept reaches; the numbers follow `classes`.
class RecordingHandler : public IKavrinProtocolHandler {
public:
    // Appended to on every handle call; a single accept must add exactly one entry.
    std::vector<Call> calls;

    // Each overload records a fixed index, and index n must match the n-th row of classes; moving
    // an overload or a row without the other makes the first test fail for that id.
    void handle(const MacroMsg& m) override { record(0, &m); }
    void handle(const EchoRequest& m) override { record(1, &m); }
    void handle(const EchoResponse& m) override { record(2, &m); }
    void handle(const ActivationResponseMsg& m) override { record(3, &m); }
    void handle(const DebugRequestMsg& m) override { record(4, &m); }
    void handle(const OrderMsg& m) override { record(5, &m); }
    void handle(const UpdateOrderMsg& m) override { record(6, &m); }
    void handle(const CancelOrderMsg& m) override { record(7, &m); }
    void handle(const DeleteOrderMsg& m) override { record(8, &m); }
    void handle(const DeleteAllOrdersMsg& m) override { record(9, &m); }
    void handle(const KVTextMessageMsg& m) override { record(10, &m); }
    void handle(const UpdateTextMessageMsg& m) override { record(11, &m); }
    void handle(const DeleteTextMessageMsg& m) override { record(12, &m); }
    void handle(const DeleteAllTextMessagesMsg& m) override { record(13, &m); }
    void handle(const ResetMsg& m) override { record(14, &m); }
    void handle(const UICfgMsg& m) override { record(15, &m); }
    void handle(const NetworkCfgMsg& m) override { record(16, &m); }
    void handle(const CyclicUpdateCfgMsg& m) override { record(17, &m); }
    void handle(const StatusCfgMsg& m) override { record(18, &m); }
    void handle(const OrderStatusCfgMsg& m) override { record(19, &m); }
    void handle(const TripReportCfgMsg& m) override { record(20, &m); }
    void handle(const StandstillReportCfgMsg& m) override { record(21, &m); }
    void handle(const OverspeedReportCfgMsg& m) override { record(22, &m); }
    void handle(const PowerReportCfgMsg& m) override { record(23, &m); }
    void handle(const ETAReportCfgMsg& m) override { record(24, &m); }
    void handle(const PositionRequestMsg& m) override { record(25, &m); }
    void handle(const ActivationRequestMsg& m) override { record(26, &m); }
    void handle(const LoginMsg& m) override { record(27, &m); }
    void handle(const DebugResponseMsg& m) override { record(28, &m); }
    void handle(const ErrorMsg& m) override { record(29, &m); }
    void handle(const CyclicUpdateMsg& m) override { record(30, &m); }
    void handle(const OrderWorkflowMsg& m) override { record(31, &m); }
    void handle(const OrderStatusMsg& m) override { record(32, &m); }
    void handle(const TextMessageWorkflowMsg& m) override { record(33, &m); }
    void handle(const StatusMsg& m) override { record(34, &m); }
    void handle(const DVTextMessageMsg& m) override { record(35, &m); }
    void handle(const OdometerAdjustedMsg& m) override { record(36, &m); }
    void handle(const StandstillReportMsg& m) override { record(37, &m); }
    void handle(const OverspeedReportMsg& m) override { record(38, &m); }
    void handle(const PowerReportMsg& m) override { record(39, &m); }
    void handle(const TripReportMsg& m) override { record(40, &m); }
    void handle(const ETAReportMsg& m) override { record(41, &m); }
    void handle(const WorkingTimeMsg& m) override { record(42, &m); }
    void handle(const DriverIdMsg& m) override { record(43, &m); }
    void handle(const ConfigurationAckMsg& m) override { record(44, &m); }
    void handle(const PositionResponseMsg& m) override { record(45, &m); }

private:
    // Takes the address as const void* so calls from every overload fit one vector.
    void record(int overload, const void* message) { calls.push_back({overload, message}); }
};

// Writes an id as its two bytes, high first, in the spaced hex that payload() reads: 0x1416 gives
// 0x14 and 0x16, so "14 16"; five characters and the terminator fit in text.
std::string idBytes(uint16_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", id >> 8, id & 0xFF);
    return text;
}

// A factory that reports a chosen id but creates only an empty pointer, so registration can be
// tested without a real message class.
class FixedIdFactory : public AMessageFactory {
public:
    explicit FixedIdFactory(uint16_t id) : id_(id) {}
    boost::shared_ptr<AKavrinMessage> create() const override { return boost::shared_ptr<AKavrinMessage>(); }
    uint16_t messageId() const override { return id_; }

private:
    uint16_t id_;
};

} // namespace

// Walks the table in order: each id must have a factory, the factory and its message must report
// that id, and accept must reach the overload whose index is the row's position.
TEST(MessageRegistry, KnowsEveryClassAndDispatchesEachToItsOwnOverload)
{
    const MessageFactoryRegistry& registry = messageFactories();
    // 46 is the number of rows in classes, so a registered class absent from the table, or a row
    // with no class, shows up here.
    EXPECT_EQ(registry.size(), 46u);
    int overload = 0;
    for (const Expected& expected : classes) {
        const AMessageFactory* factory = findMessageFactory(registry, expected.id);
        // ASSERT rather than EXPECT because the factory is dereferenced next; the id is printed in
        // hex to match the table.
        ASSERT_NE(factory, nullptr) << std::hex << expected.id;
        EXPECT_EQ(factory->messageId(), expected.id);
        const boost::shared_ptr<AKavrinMessage> message = factory->create();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->messageId(), expected.id);

        // A new handler per class, so calls holds only what this accept recorded.
        RecordingHandler handler;
        message->accept(handler);
        ASSERT_EQ(handler.calls.size(), 1u) << std::hex << expected.id;
        EXPECT_EQ(handler.calls[0].overload, overload) << std::hex << expected.id;
        EXPECT_EQ(handler.calls[0].message, message.get());
        ++overload;
    }
}

// Feeds every class a received payload and asks it to write itself, checking that "not
// implemented" comes back exactly for the direction the class does not travel.
TEST(MessageRegistry, EachClassRefusesTheDirectionItDoesNotTravel)
{
    for (const Expected& expected : classes) {
        const boost::shared_ptr<AKavrinMessage> message = findMessageFactory(messageFactories(), expected.id)->create();
        // The class's own id followed by key 0 holding the integer 5, the message reference; only
        // whether the thrown text equals "not implemented" is checked, so other parse errors, such
        // as absent required fields, count as the class accepting the direction.
        const Message received = payload(idBytes(expected.id) + " 00 C2 05");
        const std::string parsed = thrownText<ParseException>([&] { message->parse(received); });
        const bool refusesParse = expected.travels == ToServer && expected.id != activationRequestId;
        EXPECT_EQ(parsed == "not implemented", refusesParse) << std::hex << expected.id << ": " << parsed;

        // Gives the message a reference before writing, so a refusal here comes from the direction
        // rather than from an absent reference.
        message->messageReference.set(5);
        Message sent(0);
        const std::string written = thrownText<SerializeException>([&] { message->toMessage(sent); });
        EXPECT_EQ(written == "not implemented", expected.travels == ToDevice) << std::hex << expected.id;
        // A refused write must not leave partly written children behind in sent.
        if (expected.travels == ToDevice) {
            EXPECT_TRUE(sent.children().empty()) << std::hex << expected.id;
        }
    }
}

// Ids with no class must be refused with the id in decimal: 0x1423 is 5120 + 35 = 5155; 0x1423 and
// 0x142D are gaps inside the range, 0x1400 and 0x1431 lie just outside it.
TEST(MessageRegistry, FromMessageRefusesIdsWithoutAClassInDecimal)
{
    struct Case {
        const char* id;
        const char* text;
    };
    const Case cases[] = {
        {"14 23", "unknown message: 5155"}, {"14 2D", "unknown message: 5165"},
        {"14 00", "unknown message: 5120"}, {"14 31", "unknown message: 5169"},
        {"00 00", "unknown message: 0"},    {"FF FF", "unknown message: 65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownText<ParseException>([&] { AKavrinMessage::fromMessage(payload(c.id)); }), c.text);
}

// Key 0 holds the message reference of any class; when the key is absent the reference stays
// Absent, and only an integer is accepted there.
TEST(MessageRegistry, FromMessageReadsTheMessageReferenceUnderKey0)
{
    // Delete all orders: a class with no field of its own.
    EXPECT_EQ(AKavrinMessage::fromMessage(payload("14 06"))->messageReference.state(), AAttribute::Absent);
    // "C4 01 00" is read as the two bytes 0x0100, hence the 256 below.
    const boost::shared_ptr<AKavrinMessage> withReference = AKavrinMessage::fromMessage(payload("14 06 00 C4 01 00"));
    EXPECT_EQ(withReference->messageId(), 0x1406);
    EXPECT_EQ(withReference->messageReference.value(), 256u);
    // "00 00" puts Null under key 0 and "00 40 00" an empty text; the reference accepts neither.
    for (const char* wrongKind : {"14 06 00 00", "14 06 00 40 00"})
        EXPECT_EQ(thrownText<ParseException>([&] { AKavrinMessage::fromMessage(payload(wrongKind)); }),
                  "attribute parse error");

    // A received activation request reads its reference and nothing else.
    const boost::shared_ptr<AKavrinMessage> request = AKavrinMessage::fromMessage(payload("14 16 00 C2 09 01 C1"));
    // Key 1 holds C1, a boolean where deviceId expects a text, and parsing still succeeds because
    // only the reference is read.
    EXPECT_EQ(request->messageId(), activationRequestId);
    EXPECT_EQ(request->messageReference.value(), 9u);
    // 0x1407 is OrderWorkflowMsg, a ToServer class, so a received one is refused.
    EXPECT_EQ(thrownText<ParseException>([] { AKavrinMessage::fromMessage(payload("14 07 00 C2 09")); }),
              "not implemented");
}

// A registry built here, apart from the library's, with two factories for one id.
TEST(MessageRegistry, ALaterRegistrationReplacesAnEarlierOne)
{
    MessageFactoryRegistry registry;
    const FixedIdFactory first(0x1403);
    const FixedIdFactory second(0x1403);
    registerMessageFactory(registry, first);
    // The registry hands back the very factory object registered, so it compares by address.
    EXPECT_EQ(findMessageFactory(registry, 0x1403), &first);
    registerMessageFactory(registry, second);
    EXPECT_EQ(findMessageFactory(registry, 0x1403), &second);
    // The second registration replaced the first rather than adding an entry.
    EXPECT_EQ(registry.size(), 1u);
    // An id never registered gives nullptr rather than throwing.
    EXPECT_EQ(findMessageFactory(registry, 0x1404), nullptr);
}
