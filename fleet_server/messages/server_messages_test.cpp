/*
 * Checks that the server's messages decode from hex payloads into their fields, and that the echo,
 * macro and delete-all messages encode back. decodeOutcome reduces a decode to "Parsed" or the
 * ParseException text, separating the two failures seen here. "missing attribute" means an absent
 * required key. "attribute parse error" means a value of the wrong type, or a Null where none is
 * allowed. Keys a message does not visit are skipped.
 */
#include "fleet_server/messages/server_messages.h"

#include "fleet_server/test_bytes.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

using namespace kavrin;
using namespace kavrin::test;

namespace {

// "Parsed" or the text of the ParseException.
std::string decodeOutcome(const std::string& hexBytes)
{
    // thrownText yields "no exception" when the call returns, which is mapped to "Parsed".
    const std::string failure = thrownText<ParseException>([&] { AKavrinMessage::fromMessage(payload(hexBytes)); });
    return failure == "no exception" ? "Parsed" : failure;
}

// Keys 1 to 5 and 7 of an order, all required.
const std::string minimalOrder = "14 03 01 C2 01 02 40 00 03 C2 00 04 40 00 05 C2 00 07 C0";

} // namespace

TEST(OrderMsg, ReadsEveryFieldIncludingItsDestinationAndTelephoneBook)
{
    // Key 6 holds a destination record with position under 1 and description under 2; key 9 holds
    // a list (22) of two telephone records.
    const boost::shared_ptr<OrderMsg> order = decoded<OrderMsg>(
        "14 03 00 C2 07 01 C2 2A 02 40 03 4F 2D 31 03 C2 01 04 40 02 68 69 05 C2 06 "
        "06 12 01 12 01 C6 FE 00 D4 A0 02 C2 05 02 40 03 44 6F 63 07 C1 08 C4 01 00 "
        "09 22 11 01 40 04 30 36 31 32 12 01 40 01 31 02 40 03 42 6F 62");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->messageReference.value(), 7u);
    EXPECT_EQ(order->orderId.value(), 42u);
    EXPECT_EQ(order->orderNumber.value(), "O-1");
    EXPECT_EQ(order->orderType.value(), static_cast<OrderType>(1));
    EXPECT_EQ(order->text.value(), "hi");
    EXPECT_EQ(order->allowedActiveStates.value(), 6u);
    ASSERT_EQ(order->destination.state(), AAttribute::Set);
    // Latitude is held unsigned; the bytes FE 00 D4 A0 read back as -33500000 once cast to
    // int32_t.
    EXPECT_EQ(static_cast<int32_t>(order->destination.position.latitude.value()), -33500000);
    EXPECT_EQ(order->destination.position.longitude.value(), 5u);
    EXPECT_EQ(order->destination.description.value(), "Doc");
    EXPECT_TRUE(order->acceptanceRequired.value());
    // C4 01 00 is the two-byte form of 256.
    EXPECT_EQ(order->plannedArrivalTime.value(), 256);
    ASSERT_EQ(order->telephoneNumbers.elements().size(), 2u);
    EXPECT_EQ(order->telephoneNumbers.elements()[0].number.value(), "0612");
    // The first entry has only its number, so its name stays Absent.
    EXPECT_EQ(order->telephoneNumbers.elements()[0].name.state(), AAttribute::Absent);
    EXPECT_EQ(order->telephoneNumbers.elements()[1].name.value(), "Bob");
}

TEST(OrderMsg, ChecksRequiredAndNonNullableFields)
{
    struct Case {
        std::string payload;
        const char* outcome;
    };
    // Null (00) under keys 6, 8 and 9 fails because OrderMsg marks them Optional; a nested record
    // lacking its required member fails as "missing attribute".
    const Case cases[] = {
        {minimalOrder, "Parsed"},
        {"14 03 01 C2 01 02 40 00 03 C2 00 04 40 00 05 C2 00", "missing attribute"}, // no key 7
        {minimalOrder + " 06 00", "attribute parse error"},
        {minimalOrder + " 08 00", "attribute parse error"},
        {minimalOrder + " 09 00", "attribute parse error"},
        {minimalOrder + " 06 11 02 40 00", "missing attribute"},     // destination without position
        {minimalOrder + " 09 21 11 02 40 00", "missing attribute"},  // telephone entry without number
        {minimalOrder + " 09 21 40 00", "attribute parse error"},    // telephone entry that is no struct
        {minimalOrder + " 01 40 00", "attribute parse error"},       // order id as text
        {"14 03 01 40 00", "attribute parse error"}, // read before the missing keys 2 to 7
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeOutcome(c.payload), c.outcome) << c.payload;

    // The appended key 3 repeats one already in minimalOrder, and the decoded type is the later
    // value, 70000 in four bytes.
    const boost::shared_ptr<OrderMsg> order = decoded<OrderMsg>(minimalOrder + " 03 C6 00 01 11 70");
    EXPECT_EQ(order->orderType.value(), static_cast<OrderType>(70000));
    // Optional keys not in the payload stay Absent.
    EXPECT_EQ(order->destination.state(), AAttribute::Absent);
    EXPECT_EQ(order->plannedArrivalTime.state(), AAttribute::Absent);
    EXPECT_EQ(order->telephoneNumbers.state(), AAttribute::Absent);
}

TEST(UpdateOrderMsg, TellsUnchangedFromClearedFields)
{
    // Keys 3, 5 and 7 are not visited by UpdateOrderMsg and are skipped without error.
    const boost::shared_ptr<UpdateOrderMsg> unchanged = decoded<UpdateOrderMsg>("14 04 01 C2 03 03 C1 05 C1 07 C1");
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->orderId.value(), 3u);
    for (const AAttribute* field : {static_cast<const AAttribute*>(&unchanged->orderNumber),
                                    static_cast<const AAttribute*>(&unchanged->text),
                                    static_cast<const AAttribute*>(&unchanged->destination),
                                    static_cast<const AAttribute*>(&unchanged->plannedArrivalTime),
                                    static_cast<const AAttribute*>(&unchanged->telephoneNumbers)})
        EXPECT_EQ(field->state(), AAttribute::Absent);

    // Null under keys 6, 8 and 9 is accepted and kept as Null.
    const boost::shared_ptr<UpdateOrderMsg> cleared = decoded<UpdateOrderMsg>("14 04 01 C2 03 06 00 08 00 09 00");
    EXPECT_EQ(cleared->destination.state(), AAttribute::Null);
    EXPECT_EQ(cleared->plannedArrivalTime.state(), AAttribute::Null);
    EXPECT_EQ(cleared->telephoneNumbers.state(), AAttribute::Null);
    // Key 2 is only Optional, so its Null is rejected.
    EXPECT_EQ(decodeOutcome("14 04 01 C2 03 02 00"), "attribute parse error");
    // Without key 1 the required order id is missing.
    EXPECT_EQ(decodeOutcome("14 04 02 40 00"), "missing attribute");
}

TEST(ServerMessages, SimpleMessagesReadTheirKeys)
{
    // Key 1 is skipped; the request reference is read from key FF.
    const boost::shared_ptr<DebugRequestMsg> debug = decoded<DebugRequestMsg>("14 2A 01 C2 01 FF C2 09");
    EXPECT_EQ(debug->requestReference.value(), 9u);
    EXPECT_TRUE(decoded<ResetMsg>("14 1B 01 C1")->wipeData.value());
    EXPECT_FALSE(decoded<ActivationResponseMsg>("14 17 01 C0")->activated.value());
    EXPECT_EQ(decoded<CancelOrderMsg>("14 05 01 C2 04")->orderId.value(), 4u);
    EXPECT_EQ(decoded<DeleteOrderMsg>("14 1D 01 C2 04")->orderId.value(), 4u);
    EXPECT_EQ(decoded<PositionRequestMsg>("14 1E 01 C2 08")->requestReference.value(), 8u);
    const boost::shared_ptr<KVTextMessageMsg> text = decoded<KVTextMessageMsg>("14 0A 01 C2 02 02 40 01 61");
    EXPECT_EQ(text->textMessageId.value(), 2u);
    EXPECT_EQ(text->text.value(), "a");
    const boost::shared_ptr<UpdateTextMessageMsg> update = decoded<UpdateTextMessageMsg>("14 0B 01 C2 02");
    EXPECT_EQ(update->text.state(), AAttribute::Absent);
    EXPECT_EQ(decoded<DeleteTextMessageMsg>("14 0C 01 C2 02")->textMessageId.value(), 2u);

    // Each without its required key.
    for (const char* incomplete : {"14 2A 01 C2 09", "14 1B", "14 17", "14 05", "14 1D", "14 1E 02 C2 08",
                                   "14 0A 01 C2 02", "14 0B 02 40 00", "14 0C"})
        EXPECT_EQ(decodeOutcome(incomplete), "missing attribute") << incomplete;
}

TEST(EchoRequest, IsAnsweredWithTheSameFieldsOnly)
{
    // Only key 1 follows the reference, so text and data stay Absent.
    const boost::shared_ptr<EchoRequest> request = decoded<EchoRequest>("14 2E 00 C2 03 01 C2 09");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->requestReference.value(), 9u);
    EXPECT_EQ(request->text.state(), AAttribute::Absent);
    EXPECT_EQ(request->data.state(), AAttribute::Absent);

    EchoResponse response;
    response.messageReference.set(4);
    // The response copies the request reference; its own message reference is the separate key 00.
    response.requestReference.set(request->requestReference.value());
    EXPECT_EQ(encoded(response), "14 2F 00 C2 04 01 C2 09");
    response.text.set("hi");
    response.data.set(bytes("0A"));
    // Text and data follow in key order, as 40 02 68 69 and the one-byte buffer 80 01 0A.
    EXPECT_EQ(encoded(response), "14 2F 00 C2 04 01 C2 09 02 40 02 68 69 03 80 01 0A");

    const boost::shared_ptr<EchoResponse> received = decoded<EchoResponse>("14 2F 01 C2 09 02 40 02 68 69");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->text.value(), "hi");
    // A default request has no request reference and cannot be encoded.
    EXPECT_EQ(thrownText<SerializeException>([] { encoded(EchoRequest()); }), "missing attribute");
}

TEST(MacroMsg, CarriesEncodedMessagesUndecoded)
{
    // Key 1 holds a list of two buffers, 80 02 14 06 and 80 01 FF.
    const boost::shared_ptr<MacroMsg> macro = decoded<MacroMsg>("14 08 00 C2 01 01 22 80 02 14 06 80 01 FF");
    ASSERT_TRUE(macro);
    ASSERT_EQ(macro->messages.elements().size(), 2u);
    EXPECT_EQ(hex(macro->messages.elements()[0].value()), "14 06");
    EXPECT_EQ(hex(macro->messages.elements()[1].value()), "FF"); // decoded only when handled
    // Re-encoding gives back the same bytes, since the elements are kept raw.
    EXPECT_EQ(encoded(*macro), "14 08 00 C2 01 01 22 80 02 14 06 80 01 FF");

    // An empty list (20) still satisfies the required key.
    EXPECT_TRUE(decoded<MacroMsg>("14 08 01 20")->messages.elements().empty());
    // A list element that is a string rather than a buffer is a parse error.
    EXPECT_EQ(decodeOutcome("14 08 01 21 40 00"), "attribute parse error");
    EXPECT_EQ(decodeOutcome("14 08"), "missing attribute");
    EXPECT_EQ(thrownText<SerializeException>([] { encoded(MacroMsg()); }), "missing attribute");
}

TEST(DeleteAllOrdersMsg, TravelsBothWaysWithOnlyItsReference)
{
    // Keys 1 and 7 are skipped; with no key 00 the reference stays Absent.
    const boost::shared_ptr<DeleteAllOrdersMsg> received = decoded<DeleteAllOrdersMsg>("14 06 01 C1 07 40 00");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->messageReference.state(), AAttribute::Absent);

    // Children of an earlier use are removed before writing.
    Message message = payload("14 0D 00 C2 01 03 C1");
    DeleteAllTextMessagesMsg all;
    // The reused Message already held children; toMessage leaves none because no reference is set.
    all.toMessage(message);
    EXPECT_EQ(message.messageId(), 0x140D);
    EXPECT_TRUE(message.children().empty());
    all.messageReference.set(5);
    EXPECT_EQ(encoded(all), "14 0D 00 C2 05");
    // With no fields and no reference, only the two id bytes are written.
    EXPECT_EQ(encoded(DeleteAllOrdersMsg()), "14 06");
}
