/*
 * Checks how the device's messages serialize. Each test fills a message, encodes it to a hex
 * string and compares the bytes, or expects a SerializeException reading "missing attribute". The
 * expected strings show the layout: two id bytes, then each set field as key, type byte and value
 * in ascending key order. An event's update record therefore comes last, under key FF. Events get
 * the minimal record from stamp, since an event without one cannot be encoded.
 */
#include "fleet_server/messages/device_messages.h"

#include "fleet_server/messages/event_test_support.h"
#include "fleet_server/test_bytes.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kavrin;
using namespace kavrin::test;

namespace {

// Runs the encoding only for its exception; the returned text is compared with "missing
// attribute".
std::string serializeFailure(const AKavrinMessage& message)
{
    return thrownText<SerializeException>([&] { encoded(message); });
}

// The encoding of an M that fill has set up.
template <class M>
std::function<std::string()> encodedMessage(void (*fill)(M&))
{
    // Every call of the returned function builds and encodes a fresh M. The generic lambdas in the
    // cases convert to this pointer type because M is named explicitly.
    return [fill] {
        M message;
        fill(message);
        return encoded(message);
    };
}

// The same for an event, which gets the smallest update record first.
template <class M>
std::function<std::string()> encodedEvent(void (*fill)(M&))
{
    // stamp runs before fill, so a fill could still change the record.
    return [fill] {
        M event;
        stamp(event);
        fill(event);
        return encoded(event);
    };
}

} // namespace

TEST(OrderWorkflowMsg, WritesTheEventWithItsUpdateRecordLast)
{
    OrderWorkflowMsg workflow;
    workflow.messageReference.set(3);
    workflow.updateRecord.time.set(0x12345678);
    workflow.updateRecord.gpsFix.gpsState.set(GPSState::LastValid);
    // The cast stores the all-ones 32-bit pattern, expected as C6 FF FF FF FF.
    workflow.updateRecord.gpsFix.position.latitude.set(static_cast<uint32_t>(-1));
    workflow.updateRecord.gpsFix.position.longitude.set(2);
    // Each nested record is marked set only after its members; the expected bytes show this
    // two-member position as 12 followed by its keys.
    workflow.updateRecord.gpsFix.position.set();
    workflow.updateRecord.gpsFix.time.set(-5);
    workflow.updateRecord.gpsFix.course.set(359);
    workflow.updateRecord.gpsFix.speed.set(0);
    workflow.updateRecord.gpsFix.set();
    // -1000 is expected as C5 03 E8, its magnitude 0x03E8 after the type byte, while -5 above
    // becomes C3 05.
    workflow.updateRecord.odometer.set(-1000);
    workflow.updateRecord.tripMode.set(static_cast<TripMode>(3));
    workflow.updateRecord.etaInfo.orderId.set(42);
    workflow.updateRecord.etaInfo.distance.set(5000);
    workflow.updateRecord.etaInfo.eta.set(100);
    workflow.updateRecord.etaInfo.set();
    workflow.updateRecord.docked.set(true);
    workflow.updateRecord.set();
    workflow.orderState.set(OrderState::Accepted);
    workflow.orderType.set(static_cast<OrderType>(2));
    workflow.orderId.set(42);
    // The own keys 2 to 4 come before FF even though they are set after the record.
    EXPECT_EQ(encoded(workflow),
              "14 07 00 C2 03 02 C2 2A 03 C2 02 04 C2 02 "
              "FF 16 01 C6 12 34 56 78 "
              "02 15 01 C2 00 02 12 01 C6 FF FF FF FF 02 C2 02 03 C3 05 04 C4 01 67 05 C2 00 "
              "03 C5 03 E8 04 C2 03 05 13 01 C2 2A 02 C4 13 88 03 C2 64 07 C1");

    workflow.reason.set("late");
    // The reason goes under key 01, right after the reference; 35 characters cover the first
    // twelve bytes.
    EXPECT_EQ(encoded(workflow).substr(0, 35), "14 07 00 C2 03 01 40 04 6C 61 74 65");
}

TEST(AEventMsg, TheUpdateRecordIsCheckedBeforeTheOwnFields)
{
    StatusMsg status;
    status.messageReference.set(1);
    // Only the reference is set, and the absent update record is what fails.
    EXPECT_EQ(serializeFailure(status), "missing attribute");
    status.updateRecord.docked.set(true);
    status.updateRecord.set();
    // toMessage writes into the given Message, so what was written before the failure can be
    // inspected.
    Message message;
    EXPECT_EQ(thrownText<SerializeException>([&] { status.toMessage(message); }), "missing attribute");
    // Only the reference was written before the record failed.
    EXPECT_EQ(message.children().size(), 1u);
    EXPECT_TRUE(message.has(0));

    // stamp adds the time but leaves docked set, which is why the final record holds two fields
    // (12).
    stamp(status);
    EXPECT_EQ(serializeFailure(status), "missing attribute"); // the status id
    status.statusId.set(4);
    EXPECT_EQ(encoded(status), "14 10 00 C2 01 01 C2 04 FF 12 01 C2 07 07 C1");
}

// Fields left unset produce no key at all, while an empty string, false, zero or Null is still
// written.
TEST(DeviceMessages, WriteExactlyTheFieldsThatAreSet)
{
    struct Case {
        const char* name;
        std::function<std::string()> build;
        const char* bytes;
    };
    const Case cases[] = {
        {"cyclic update, unreliable", encodedEvent<CyclicUpdateMsg>([](auto&) {}), "14 02 FF 11 01 C2 07"},
        {"debug response with only its reference",
         encodedMessage<DebugResponseMsg>([](auto& m) {
             // The request reference goes under FF, after the reference under 00.
             m.messageReference.set(2);
             m.requestReference.set(9);
         }),
         "14 2B 00 C2 02 FF C2 09"},
        {"debug response with diagnostics",
         encodedMessage<DebugResponseMsg>([](auto& m) {
             m.requestReference.set(9);
             // The empty text and false are written as 40 00 and C0.
             m.reserved.set("");
             m.powerOn.set(false);
             // 999999 needs more than two bytes, so it takes the four-byte form C6 00 0F 42 3F.
             m.odometerCorrection.set(999999);
         }),
         "14 2B 06 40 00 07 C0 0C C6 00 0F 42 3F FF C2 09"},
        {"driver ids of 0 as null",
         encodedEvent<DriverIdMsg>([](auto& m) {
             // Null is written as the type byte 00 with no value.
             m.previousDriverId.setNull();
             m.driverId.setNull();
         }),
         "14 12 01 00 02 00 FF 11 01 C2 07"},
        {"working time without driver",
         encodedEvent<WorkingTimeMsg>([](auto& m) {
             m.previousWorkingState.set(WorkingState::NotWorking);
             m.workingState.set(WorkingState::Paused);
         }),
         "14 11 01 C2 00 02 C2 02 FF 11 01 C2 07"},
        {"order status without text",
         encodedEvent<OrderStatusMsg>([](auto& m) {
             m.statusId.set(1);
             m.orderId.set(300);
         }),
         "14 09 01 C2 01 03 C4 01 2C FF 11 01 C2 07"},
        {"text message workflow",
         encodedEvent<TextMessageWorkflowMsg>([](auto& m) {
             m.textMessageId.set(5);
             m.textMessageState.set(TextMessageState::Dropped);
         }),
         "14 0E 01 C2 05 02 C2 02 FF 11 01 C2 07"},
        {"driver text, empty",
         encodedEvent<DVTextMessageMsg>([](auto& m) { m.text.set(""); }),
         "14 0F 01 40 00 FF 11 01 C2 07"},
        {"odometer adjusted",
         encodedEvent<OdometerAdjustedMsg>([](auto& m) {
             m.previousOdometer.set(-1);
             // 2^32 does not fit in four bytes and is expected as eight bytes after C8.
             m.odometer.set(4294967296LL);
         }),
         "14 13 01 C3 01 02 C8 00 00 00 01 00 00 00 00 FF 11 01 C2 07"},
        {"configuration acknowledgement",
         encodedMessage<ConfigurationAckMsg>([](auto& m) { m.configurationReference.set(42); }),
         "14 1A 01 C2 2A"},
        {"position response",
         encodedEvent<PositionResponseMsg>([](auto& m) { m.requestReference.set(8); }),
         "14 1F 01 C2 08 FF 11 01 C2 07"},
        {"error with the failed payload",
         encodedMessage<ErrorMsg>([](auto& m) {
             m.errorCode.set(ErrorCode::ParseError);
             m.time.set(-2);
             m.version.set("v");
             m.errorText.set("x");
             m.messageData.set(bytes("14 23"));
         }),
         "14 01 01 C2 01 02 C3 02 03 40 01 76 04 40 01 78 05 80 02 14 23"},
        {"activation request, unreliable",
         encodedMessage<ActivationRequestMsg>([](auto& m) {
             // This message carries no update record, so no FF part follows.
             m.deviceId.set("d");
             m.simId.set("s");
             m.version.set("v");
         }),
         "14 16 01 40 01 64 02 40 01 73 03 40 01 76"},
        {"login",
         encodedEvent<LoginMsg>([](auto& m) {
             m.deviceId.set("d");
             // An empty SIM id still counts as set and is written as 40 00.
             m.simId.set("");
             m.version.set("v");
         }),
         "14 18 01 40 01 64 02 40 00 03 40 01 76 FF 11 01 C2 07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.build(), c.bytes) << c.name;
}

// Each message lacks one required field: the previous driver id, the SIM id, something of the
// error beyond code and time, and the debug response's request reference.
TEST(DeviceMessages, RequiredFieldsMustBeSet)
{
    DriverIdMsg driver;
    stamp(driver);
    driver.driverId.set(1);
    EXPECT_EQ(serializeFailure(driver), "missing attribute");

    ActivationRequestMsg activation;
    activation.deviceId.set("d");
    activation.version.set("v");
    EXPECT_EQ(serializeFailure(activation), "missing attribute");

    ErrorMsg error;
    error.errorCode.set(ErrorCode::ParseError);
    error.time.set(1);
    EXPECT_EQ(serializeFailure(error), "missing attribute");

    DebugResponseMsg debug;
    debug.time.set(1);
    EXPECT_EQ(serializeFailure(debug), "missing attribute");
}
