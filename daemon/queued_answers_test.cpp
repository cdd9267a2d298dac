/*
 * Tests isAnswerToServer on bytes like those the send queue holds. Each row's message is built as
 * a typed message, turned into nodes and then into a buffer. The decision is then read back from
 * those bytes alone. The helpers fill only what an encoding needs. Rows hold lambdas, so each
 * message is built inside its row's trace scope. A failure then names the row whose message was
 * wrong.
 */
#include "daemon/queued_answers.h"

#include "fleet_server/message.h"
#include "fleet_server/messages/device_messages.h"
#include "fleet_server/messages/server_messages.h"

#include <gtest/gtest.h>

#include <functional>

namespace application {
namespace {

Buffer encoded(kavrin::AKavrinMessage& message)
{
    // Every message gets reference 7. isAnswerToServer reads only the message id and a state node,
    // so one fixed reference serves all rows.
    message.messageReference.set(7);
    kavrin::Message nodes(0);
    message.toMessage(nodes);
    Buffer bytes(0, 200);
    nodes.toBuffer(bytes);
    return bytes;
}

// The record's time, odometer and trip mode are all zero. Their values play no part in the
// decision, which looks only at id and state.
void fillRecord(kavrin::AEventMsg& message)
{
    message.updateRecord.time.set(0);
    message.updateRecord.odometer.set(0);
    message.updateRecord.tripMode.set(kavrin::TripMode(0));
    message.updateRecord.set();
}

Buffer orderWorkflow(uint32_t orderId, uint32_t wireType, uint32_t state)
{
    kavrin::OrderWorkflowMsg message;
    fillRecord(message);
    message.orderId.set(orderId);
    // Plain numbers are cast to the enums so that each row gives its type and state as numbers.
    message.orderType.set(static_cast<kavrin::OrderType>(wireType));
    message.orderState.set(static_cast<kavrin::OrderState>(state));
    return encoded(message);
}

Buffer textWorkflow(uint32_t textMessageId, uint32_t state)
{
    kavrin::TextMessageWorkflowMsg message;
    fillRecord(message);
    message.textMessageId.set(textMessageId);
    message.textMessageState.set(static_cast<kavrin::TextMessageState>(state));
    return encoded(message);
}

// The workflow rows put the states of answers ("received", "dropped") and of
// the driver's own steps in the fields beside the state as well, so that a
// test that reads another field decides otherwise.
TEST(QueuedAnswersTest, AWorkflowMessageAnswersTheServerByItsStateAlone)
{
    const struct {
        const char* what;
        std::function<Buffer()> message;
        bool answer;
    } rows[] = {
        {"an order received", [] { return orderWorkflow(2, 1, 0); }, true},
        {"an order dropped", [] { return orderWorkflow(2, 2, 8); }, true},
        {"an order accepted", [] { return orderWorkflow(0, 0, 2); }, false},
        {"an order completed", [] { return orderWorkflow(8, 0, 7); }, false},
        {"a text message received", [] { return textWorkflow(2, 0); }, true},
        {"a text message dropped", [] { return textWorkflow(1, 2); }, true},
        {"a text message read", [] { return textWorkflow(0, 1); }, false},
        {"a text message read, its id that of dropped", [] { return textWorkflow(2, 1); }, false},
        {"an echo answer", [] {
             kavrin::EchoResponse message;
             message.requestReference.set(3);
             return encoded(message);
         }, true},
        {"the driver's text", [] {
             kavrin::DVTextMessageMsg message;
             fillRecord(message);
             message.text.set("on my way");
             return encoded(message);
         }, false},
        {"bytes that do not decode", [] {
             Buffer bytes(0, 200);
             // These bytes are meant not to decode. isAnswerToServer catches the decoding failure
             // and returns false.
             const uint8_t garbage[] = {0xFF, 0x00, 0x13};
             bytes.append(garbage, sizeof garbage);
             return bytes;
         }, false},
    };
    // row.message() runs inside the trace, so a message that fails to build is reported under its
    // row as well.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.answer, isAnswerToServer(row.message()));
    }
}

} // namespace
} // namespace application
