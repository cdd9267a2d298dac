// Navigation-UI messages through the daemon's typed classes and the library
// stand-in, against the library's own set and get calls for the same fields
// in the same order: what the message classes cost on top of the library.

#include "bench/figures.h"
#include "libqrmp/qrmp.h"
#include "local_messaging/navigation_ui/jivora_directory.h"
#include "local_messaging/navigation_ui/messages_from_ui.h"
#include "local_messaging/navigation_ui/messages_to_ui.h"
#include "local_messaging/qrmp/message.h"

#include <boost/pointer_cast.hpp>

#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace {

using FieldList = std::vector<std::pair<std::string, int>>;

// Collects each field's name and type in the library's own order. Two messages therefore compare
// equal only when they hold the same names with the same types in the same order. The names are
// copied into std::string.
FieldList fieldsOf(const QRMPMessage* message)
{
    FieldList fields;
    for (int i = 0; i < QRMPMessageFieldCount(message); ++i) {
        const char* name = nullptr;
        int type = 0;
        QRMPMessageFieldAt(message, i, &name, &type);
        fields.emplace_back(name, type);
    }
    return fields;
}

// The sample order text holds a CRLF line break and the telephone book holds eight entries, so
// both conversions in textsOf have work to do.
jivora::OrderReceivedEvent receivedOrder()
{
    jivora::OrderReceivedEvent event;
    jivora::OrderData& order = event.order;
    order.id = 100042;
    order.type = 1;
    order.state = 1;
    order.recvAt = 1765000000;
    order.lmt = 1765000000;
    order.as = 1;
    order.aas = 7;
    order.dest.latitude = 5252000;
    order.dest.longitude = 1340495;
    order.pa = 1765007200;
    order.num = "ORD-2026-100042";
    order.text = "Pick up 14 pallets of chilled goods at gate 7, ramp B. Call the yard office before arrival; "
                 "the driver must show the delivery note and the temperature log.\r\nDeliver to the central "
                 "warehouse before noon.";
    // The numbers run from "+49 30 555 0110" to "+49 30 555 0117", paired with "Dispatch desk 1"
    // to "Dispatch desk 8".
    for (int i = 0; i < 8; ++i)
        order.tn.emplace_back("+49 30 555 01" + std::to_string(10 + i), "Dispatch desk " + std::to_string(i + 1));
    order.destDesc = "Alexanderplatz 1, 10178 Berlin";
    return event;
}

// The texts as the UI receives them: the order text on one line and the
// telephone book joined, built once outside the loop, since the library
// knows nothing of either.
struct OrderTexts {
    std::string text;
    std::string telephoneBook;
};

// Every '\r' is dropped and every '\n' becomes a space, so "log.\r\nDeliver" turns into "log.
// Deliver". Entries are joined as name;number with '|' between them, giving "Dispatch desk 1;+49
// 30 555 0110|Dispatch desk 2;+49 30 555 0111" and so on.
OrderTexts textsOf(const jivora::OrderData& order)
{
    OrderTexts texts;
    for (const char c : order.text) {
        if (c != '\r')
            texts.text += c == '\n' ? ' ' : c;
    }
    for (const auto& [number, name] : order.tn)
        texts.telephoneBook += (texts.telephoneBook.empty() ? "" : "|") + name + ";" + number;
    return texts;
}

void setOrderFields(QRMPMessage* message, const jivora::OrderData& order, const OrderTexts& texts)
{
    // Clearing first makes a reused message hold only these fields on every iteration.
    QRMPMessageClear(message);
    // The calls must keep the message class's field order and types, because encodeOrderEvent
    // compares the two field lists position by position.
    QRMPSetFieldInt8(message, "MessageID", jivora::OrderReceivedEvent::id);
    QRMPSetFieldUint32(message, "Order_Id", order.id);
    QRMPSetFieldUint32(message, "Order_Type", order.type);
    QRMPSetFieldUint32(message, "Order_State", order.state);
    QRMPSetFieldUint32(message, "Order_RecvAt", order.recvAt);
    QRMPSetFieldUint32(message, "Order_LMT", order.lmt);
    QRMPSetFieldUint32(message, "Order_AS", order.as);
    QRMPSetFieldUint32(message, "Order_AAS", order.aas);
    QRMPSetFieldInt32(message, "Order_Dest_Lat", order.dest.latitude);
    QRMPSetFieldInt32(message, "Order_Dest_Long", order.dest.longitude);
    QRMPSetFieldUint32(message, "Order_PA", order.pa);
    QRMPSetFieldStr(message, "Order_Num", order.num.c_str());
    QRMPSetFieldStr(message, "Order_Text", texts.text.c_str());
    QRMPSetFieldStr(message, "Order_TN", texts.telephoneBook.c_str());
    QRMPSetFieldStr(message, "Order_DestDesc", order.destDesc.c_str());
}

// Before timing, it checks once that the class's encoding yields the same field list as
// setOrderFields, so both figures do the same work. On a mismatch the benchmark is skipped. The
// encoded message is reused on every iteration.
void encodeOrderEvent(benchmark::State& state)
{
    const jivora::OrderReceivedEvent event = receivedOrder();
    qrmp::Message encoded;
    qrmp::AMessage::encode(event, encoded);
    QRMPMessage* expected = nullptr;
    QRMPMessageCreate(&expected);
    setOrderFields(expected, event.order, textsOf(event.order));
    const bool same = fieldsOf(encoded.handle()) == fieldsOf(expected);
    QRMPMessageDestroy(expected);
    if (!same) {
        state.SkipWithError("the baseline sets other fields than the message class");
        return;
    }
    for (auto _ : state) {
        qrmp::AMessage::encode(event, encoded);
        // ClobberMemory keeps the encoding's writes from being optimized away.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// The converted texts are built once outside the loop, so only the library's set calls are timed,
// while the class encode also does the text conversion.
void setOrderFieldsDirectly(benchmark::State& state)
{
    const jivora::OrderReceivedEvent event = receivedOrder();
    const OrderTexts texts = textsOf(event.order);
    QRMPMessage* message = nullptr;
    QRMPMessageCreate(&message);
    for (auto _ : state) {
        setOrderFields(message, event.order, texts);
        benchmark::ClobberMemory();
    }
    QRMPMessageDestroy(message);
    state.SetItemsProcessed(state.iterations());
}

// A fix as the UI reports it once a second.
void fillGpsEvent(qrmp::Message& message)
{
    message.setInt8("MessageID", jivora::GPSEvent::id);
    message.setBool("Val", true);
    message.setInt32("Lat", 5252000);
    message.setInt32("Long", 1340495);
    message.setUint32("TS", 1765000000);
    message.setUint16("Speed", 412);
    message.setUint16("Course", 27150);
    message.setUint8("Sat", 9);
    message.setUint16("HDOP", 110);
}

// Decodes the received message through the directory, once checked to come
// out as a Received with the values it was filled with.
template <class Received>
void decodeReceived(benchmark::State& state, const qrmp::Message& received, bool (*decodedRight)(const Received&),
                    const char* failure)
{
    // dynamic_pointer_cast gives null when the directory decodes the message to another type,
    // which the check below treats as a failure.
    const auto check = boost::dynamic_pointer_cast<Received>(
        qrmp::AMessage::decode(jivora::JivoraDirectory::instance(), received));
    if (!check || !decodedRight(*check)) {
        state.SkipWithError(failure);
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qrmp::AMessage::decode(jivora::JivoraDirectory::instance(), received));
    state.SetItemsProcessed(state.iterations());
}

void decodeGpsEvent(benchmark::State& state)
{
    qrmp::Message received;
    fillGpsEvent(received);
    decodeReceived<jivora::GPSEvent>(
        state, received, [](const jivora::GPSEvent& fix) { return fix.hdop == 110 && fix.latitude == 5252000; },
        "the fix does not decode");
}

void getGpsFieldsDirectly(benchmark::State& state)
{
    qrmp::Message received;
    fillGpsEvent(received);
    // The baseline reads the same underlying library message that the decode benchmark is given.
    const QRMPMessage* message = received.handle();
    for (auto _ : state) {
        int8_t id = 0;
        int32_t valid = 0;
        int32_t latitude = 0;
        int32_t longitude = 0;
        uint32_t time = 0;
        uint16_t speed = 0;
        uint16_t course = 0;
        uint8_t satellites = 0;
        uint16_t hdop = 0;
        QRMPGetFieldInt8(message, "MessageID", &id);
        QRMPGetFieldBool(message, "Val", &valid);
        QRMPGetFieldInt32(message, "Lat", &latitude);
        QRMPGetFieldInt32(message, "Long", &longitude);
        QRMPGetFieldUint32(message, "TS", &time);
        QRMPGetFieldUint16(message, "Speed", &speed);
        QRMPGetFieldUint16(message, "Course", &course);
        QRMPGetFieldUint8(message, "Sat", &satellites);
        QRMPGetFieldUint16(message, "HDOP", &hdop);
        // Summing every value into DoNotOptimize keeps each get call from being dropped as unused.
        benchmark::DoNotOptimize(id + valid + latitude + longitude + time + speed + course + satellites + hdop);
    }
    state.SetItemsProcessed(state.iterations());
}

const char* const statusText = "Waiting at customer, ramp blocked by another truck";

void fillStatusAction(qrmp::Message& message)
{
    message.setInt8("MessageID", jivora::SendStatusAction::id);
    message.setUint32("ActionId", 77);
    message.setUint32("StatusId", 203);
    message.setStr("Text", statusText);
}

void decodeStatusAction(benchmark::State& state)
{
    qrmp::Message received;
    fillStatusAction(received);
    decodeReceived<jivora::SendStatusAction>(
        state, received,
        [](const jivora::SendStatusAction& action) { return action.text == statusText && action.statusId == 203; },
        "the action does not decode");
}

// A text is read as the library asks: its size first, then into a buffer of
// that size.
void getStatusFieldsDirectly(benchmark::State& state)
{
    qrmp::Message received;
    fillStatusAction(received);
    const QRMPMessage* message = received.handle();
    for (auto _ : state) {
        int8_t id = 0;
        uint32_t actionId = 0;
        uint32_t statusId = 0;
        // The text is read into a stack buffer of qrmp::Message::stackTextSize, with the size the
        // library reports passed as the limit. It is then copied into an owned std::string.
        char text[qrmp::Message::stackTextSize];
        QRMPGetFieldInt8(message, "MessageID", &id);
        QRMPGetFieldUint32(message, "ActionId", &actionId);
        QRMPGetFieldUint32(message, "StatusId", &statusId);
        const int size = QRMPGetFieldSize(message, "Text");
        QRMPGetFieldStr(message, "Text", text, size);
        std::string copied(text);
        benchmark::DoNotOptimize(copied);
        benchmark::DoNotOptimize(id + actionId + statusId);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Each figure pairs the message-class path with its direct library baseline and a reason text. The
// counts 15, 9 and 4 match the set and get calls made by setOrderFields, getGpsFieldsDirectly and
// getStatusFieldsDirectly.
void addUiMessageFigures()
{
    addFigure("ui encode OrderReceivedEvent", encodeOrderEvent, "library set of its 15 fields",
              setOrderFieldsDirectly, "builds the one-line text and the joined phone book");
    addFigure("ui decode GPSEvent", decodeGpsEvent, "library get of its 9 fields", getGpsFieldsDirectly,
              "directory look-up, message object");
    addFigure("ui decode SendStatusAction", decodeStatusAction, "library get of its 4 fields",
              getStatusFieldsDirectly, "directory look-up, message object");
}

} // namespace bench
