/*
 * Test-side helpers for the daemon's peers: filters and counters over what a simulated local peer
 * received, one-line log texts, and builders for the UI's, modem manager's and fleet server's
 * messages. Local messages chain PeerMessage setters, while fleet messages set numbered keys with
 * Node values. messageQueueFile lays out a queue file byte by byte. inboxBurstAnswers,
 * workflowAnswers, takenAsNew and driverTextsReceived compute or extract what a test compares.
 * RepeatFilter keeps a bounded history of references, and takenAsNew runs a fresh one over a list.
 */
#include "testing/daemon_rig/peer_messages.h"

#include "testing/fleet_sim/fleet_server.h"
#include "testing/fleet_sim/node_codec.h"

#include <algorithm>
#include <optional>

namespace daemon_e2e {

using fleetsim::Node;

bool hasId(const PeerMessage& message, int8_t id)
{
    // A missing or non-Int8 MessageID gives an empty optional, which equals no id, so such a
    // message never matches.
    return message.number("MessageID", FieldType::Int8) == id;
}

std::vector<PeerMessage> messagesOf(const std::vector<PeerMessage>& messages, int8_t id)
{
    std::vector<PeerMessage> found;
    for (const PeerMessage& message : messages)
        if (hasId(message, id))
            found.push_back(message);
    return found;
}

size_t countOf(const std::vector<PeerMessage>& messages, int8_t id, size_t from)
{
    size_t count = 0;
    // When from is at or past the end, the loop does not run and the count is 0.
    for (size_t i = from; i < messages.size(); ++i)
        count += hasId(messages[i], id) ? 1 : 0;
    return count;
}

std::vector<int64_t> idsOf(const std::vector<PeerMessage>& messages, size_t from)
{
    std::vector<int64_t> found;
    for (size_t i = from; i < messages.size(); ++i)
        found.push_back(messages[i].number("MessageID", FieldType::Int8).value_or(-1));
    return found;
}

int64_t number(const PeerMessage& message, const std::string& name)
{
    const local_peers::PeerField* field = message.find(name);
    // A field that really holds -1 cannot be told from a missing one.
    return field ? field->number : -1;
}

namespace {

std::string describe(const PeerMessage& message, const char* (*nameOf)(int64_t))
{
    const std::optional<int64_t> id = message.number("MessageID", FieldType::Int8);
    const char* name = id ? nameOf(*id) : nullptr;
    // With no id, or an id nameOf cannot name, the whole message is printed, MessageID included.
    if (!name)
        return "unknown message " + message.toText();
    return std::string(name) + " " + message.toText("MessageID");
}

} // namespace

std::string describeUiMessage(const PeerMessage& message)
{
    return describe(message, local_peers::uiMessageName);
}

std::string describeModemMessage(const PeerMessage& message)
{
    return describe(message, local_peers::modemMessageName);
}

PeerMessage uiAction(int8_t id, uint32_t actionId)
{
    return PeerMessage().setInt8("MessageID", id).setUint32("ActionId", actionId);
}

PeerMessage powerEvent(bool on)
{
    return PeerMessage().setInt8("MessageID", ui::powerState).setBool("On", on);
}

PeerMessage dockingEvent(bool docked)
{
    return PeerMessage().setInt8("MessageID", ui::dockingState).setBool("Docked", docked);
}

PeerMessage gpsFix(int32_t latitude, int32_t longitude, uint32_t time, uint16_t speed, uint16_t course)
{
    // Only position, time, speed and course vary; the satellite count and HDOP are fixed in every
    // fix.
    return PeerMessage()
        .setInt8("MessageID", ui::gpsEvent)
        .setBool("Val", true)
        .setInt32("Lat", latitude)
        .setInt32("Long", longitude)
        .setUint32("TS", time)
        .setUint16("Speed", speed)
        .setUint16("Course", course)
        .setUint8("Sat", 7)
        .setUint16("HDOP", 90);
}

PeerMessage modemStatus(uint32_t modemState, uint32_t ppp, uint32_t gprs)
{
    // Only Modem, PPP and GPRS come from the caller; mode, signal, operator and GSM are fixed.
    return PeerMessage()
        .setInt8("MessageID", modem::modemStatus)
        .setUint32("Modem", modemState)
        .setUint32("Mode", 2)
        .setUint8("Sig", 20)
        .setStr("OperNum", "26201")
        .setStr("OperName", "Telekom.de")
        .setUint32("GSM", 1)
        .setUint32("GPRS", gprs)
        .setUint32("PPP", ppp);
}

PeerMessage parameterReport(const std::string& name, const std::string& value)
{
    return PeerMessage().setInt8("MessageID", modem::parameter).setStr("Param", name).setStr("Val", value);
}

PeerMessage modemAcknowledgement(uint32_t seqNr, uint32_t res)
{
    return PeerMessage().setInt8("MessageID", modem::acknowledge).setUint32("SeqNr", seqNr).setUint32("Res", res);
}

fleetsim::Message serverOrder(uint32_t orderId, bool acceptanceAsked)
{
    fleetsim::Message message(ids::OrderMsg);
    // Keys 1 to 5 and 7 are set, and key 6 is left out; for example, orderId 12 gets number
    // "No-12".
    message.set(1, Node::integer(orderId))
        .set(2, Node::string("No-" + std::to_string(orderId)))
        .set(3, Node::integer(0))
        .set(4, Node::string("Deliver"))
        .set(5, Node::integer(0))
        .set(7, Node::boolean(acceptanceAsked));
    return message;
}

fleetsim::Message serverText(uint32_t id, const std::string& text)
{
    fleetsim::Message message(ids::KVTextMessageMsg);
    message.set(1, Node::integer(id)).set(2, Node::string(text));
    return message;
}

fleetsim::Message activationResponse(bool activated)
{
    fleetsim::Message message(ids::ActivationResponseMsg);
    message.set(1, Node::boolean(activated));
    return message;
}

Node statusEntry(uint32_t id, const std::string& text)
{
    Node entry = Node::structure();
    entry.set(1, Node::integer(id)).set(2, Node::string(text));
    return entry;
}

fleetsim::Message tripReportConfiguration(uint32_t ackId)
{
    fleetsim::Message message(ids::TripReportCfgMsg);
    // Key 255 carries the acknowledgement id, as it carries the request number in the rig's debug
    // request.
    message.set(255, Node::integer(ackId))
        .set(1, Node::boolean(true))
        .set(2, Node::integer(0))
        .set(3, Node::integer(0));
    return message;
}

fleetsim::Message powerReportConfiguration(uint32_t ackId)
{
    fleetsim::Message message(ids::PowerReportCfgMsg);
    message.set(255, Node::integer(ackId)).set(1, Node::boolean(true));
    return message;
}

// The file id, the count, per entry the flag 0 and the message as a buffer
// record (capacity, length, growth), the first behind the record type's header.
std::string messageQueueFile(const std::vector<fleetsim::Bytes>& messages)
{
    // The length is given so that exactly these eight bytes form the header.
    std::string file("QRVMQ-1\x04", 8);
    // This appends little-endian, low byte first; for example, 200 becomes C8 00 00 00.
    const auto u32 = [&file](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(static_cast<char>(value >> shift));
    };
    u32(static_cast<uint32_t>(messages.size()));
    for (size_t i = 0; i < messages.size(); ++i) {
        u32(0);
        // Only the first record gets these two bytes, between its flag and its sizes.
        if (i == 0)
            file.append("\x01\x00", 2);
        u32(static_cast<uint32_t>(messages[i].size()));
        u32(static_cast<uint32_t>(messages[i].size()));
        // Capacity and length both equal the message size; for a 30-byte first message this gives
        // 00000000, 0100, 1E000000, 1E000000, C8000000, then the 30 bytes.
        u32(200);
        file.append(messages[i].begin(), messages[i].end());
    }
    return file;
}

std::vector<fleetsim::Bytes> queuedDriverTexts(uint32_t count, uint32_t firstReference, const std::string& label)
{
    std::vector<fleetsim::Bytes> texts;
    for (uint32_t i = 0; i < count; ++i) {
        fleetsim::Message text(ids::DVTextMessageMsg);
        // References run consecutively; for example, count 3 from 10 gives 10, 11 and 12 with
        // texts "<label> 0" to "<label> 2".
        text.setReference(firstReference + i).set(1, Node::string(label + " " + std::to_string(i)));
        texts.push_back(fleetsim::encode(text));
    }
    return texts;
}

std::vector<WorkflowAnswer> inboxBurstAnswers(uint32_t count, bool orders)
{
    constexpr uint32_t inbox = 25;
    const int64_t dropped = orders ? 8 : 2;
    std::vector<WorkflowAnswer> answers;
    for (uint32_t id = 1; id <= count; ++id) {
        // For count 27 with orders, ids 1 to 25 each get {id,0}; 26 gets {1,8} then {26,0}, and 27
        // gets {2,8} then {27,0}, so each drop comes before the newcomer's receipt.
        if (id > inbox)
            answers.push_back({id - inbox, dropped});
        answers.push_back({id, 0});
    }
    return answers;
}

std::vector<WorkflowAnswer> workflowAnswers(const std::vector<fleetsim::Message>& received, bool orders)
{
    // The keys of the id and the state in the two workflow messages.
    const uint16_t id = orders ? ids::OrderWorkflowMsg : ids::TextMessageWorkflowMsg;
    // The id and the state sit under different keys in the order workflow and the text workflow.
    const uint16_t idKey = orders ? 2 : 1;
    const uint16_t stateKey = orders ? 4 : 2;
    std::vector<WorkflowAnswer> answers;
    for (const fleetsim::Message& message : received)
        if (message.id() == id)
            answers.push_back({message.at(idKey).asInteger(), message.at(stateKey).asInteger()});
    return answers;
}

bool RepeatFilter::isNew(const fleetsim::Message& message)
{
    const std::optional<uint32_t> reference = message.reference();
    if (!reference)
        return true;
    // Reference 0 clears the history but is not recorded itself, so a following 0 is new as well.
    if (*reference == 0) {
        history_.clear();
        return true;
    }
    if (std::find(history_.begin(), history_.end(), *reference) != history_.end())
        return false;
    history_.push_back(*reference);
    // Only the newest referenceHistory references are kept, so an older reference passes as new
    // again.
    if (history_.size() > fleetsim::FleetServer::referenceHistory)
        history_.pop_front();
    return true;
}

std::vector<fleetsim::Message> takenAsNew(const std::vector<fleetsim::Message>& received)
{
    // Each call starts with an empty history, so its result depends on received alone.
    RepeatFilter filter;
    std::vector<fleetsim::Message> taken;
    for (const fleetsim::Message& message : received)
        if (filter.isNew(message))
            taken.push_back(message);
    return taken;
}

std::vector<std::string> driverTextsReceived(const std::vector<fleetsim::Message>& received)
{
    std::vector<std::string> distinct;
    for (const fleetsim::Message& message : received) {
        if (message.id() != ids::DVTextMessageMsg)
            continue;
        const std::string text = message.at(1).asString();
        // Only the first copy of each text is kept, so repeats brought by a new link show once.
        if (std::find(distinct.begin(), distinct.end(), text) == distinct.end())
            distinct.push_back(text);
    }
    return distinct;
}

} // namespace daemon_e2e
