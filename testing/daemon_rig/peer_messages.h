#pragma once
// The messages that the end-to-end tests send as the daemon's three peers,
// and the ways they read what a local peer received. Every message is built
// with the peers' own codecs and id tables, never with the daemon's classes.

#include "testing/fleet_sim/message_table.h"
#include "testing/fleet_sim/node.h"
#include "testing/local_peers/message_ids.h"
#include "testing/local_peers/peer_message.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace daemon_e2e {

using local_peers::FieldType;
using local_peers::PeerMessage;
namespace ui = local_peers::ui;
namespace modem = local_peers::modem;
namespace ids = fleetsim::ids;

// Whether a message is of the class with this id.
bool hasId(const PeerMessage& message, int8_t id);
// The messages with the id, and how many there are from index from on.
std::vector<PeerMessage> messagesOf(const std::vector<PeerMessage>& messages, int8_t id);
size_t countOf(const std::vector<PeerMessage>& messages, int8_t id, size_t from = 0);
// The "MessageID" of every message from index from on; -1 where it is missing.
std::vector<int64_t> idsOf(const std::vector<PeerMessage>& messages, size_t from = 0);
// A field's value whatever its integer type; -1 when it is missing.
int64_t number(const PeerMessage& message, const std::string& name);
// One line for a log: the class name of the message's id, then its other
// fields.
std::string describeUiMessage(const PeerMessage& message);
std::string describeModemMessage(const PeerMessage& message);

// The navigation UI's messages.
PeerMessage uiAction(int8_t id, uint32_t actionId);
PeerMessage powerEvent(bool on);
PeerMessage dockingEvent(bool docked);
// A valid fix in the UI's units: 1/100000 degree, course in hundredths.
PeerMessage gpsFix(int32_t latitude, int32_t longitude, uint32_t time, uint16_t speed, uint16_t course);

// The modem manager's messages; the status report with every field the
// daemon requires.
PeerMessage modemStatus(uint32_t modemState, uint32_t ppp, uint32_t gprs = 1);
PeerMessage parameterReport(const std::string& name, const std::string& value);
PeerMessage modemAcknowledgement(uint32_t seqNr, uint32_t res);

// The fleet server's messages, without a message reference. The order
// carries the fields it requires: number "No-<id>", text "Deliver", type 0.
fleetsim::Message serverOrder(uint32_t orderId, bool acceptanceAsked);
fleetsim::Message serverText(uint32_t id, const std::string& text);
fleetsim::Message activationResponse(bool activated);
// One entry of a status list.
fleetsim::Node statusEntry(uint32_t id, const std::string& text);
// Every trip reported, however short; acknowledged with ackId.
fleetsim::Message tripReportConfiguration(uint32_t ackId);
// Every power change reported; acknowledged with ackId.
fleetsim::Message powerReportConfiguration(uint32_t ackId);

// A message-queue file as the daemon writes it, built apart from its code,
// holding the encoded messages, each waiting for acknowledgement.
std::string messageQueueFile(const std::vector<fleetsim::Bytes>& messages);
// count of the driver's texts as qrvd queues them for the server, encoded:
// references from firstReference on, texts "<label> 0", "<label> 1" and so on.
std::vector<fleetsim::Bytes> queuedDriverTexts(uint32_t count, uint32_t firstReference, const std::string& label);
// The daemon's answer to an order or a text message of the server's, as the
// id it answers and the state it reports ("received" 0; "dropped" 8 for an
// order, 2 for a text message).
struct WorkflowAnswer {
    int64_t id;
    int64_t state;
    bool operator==(const WorkflowAnswer& other) const { return id == other.id && state == other.state; }
};
// What the inbox of 25 owes a burst of ids 1 to count into an empty inbox:
// each one received, once the inbox is full after the oldest dropped.
std::vector<WorkflowAnswer> inboxBurstAnswers(uint32_t count, bool orders);
// The daemon's answers to orders, or to text messages, among what the server
// received, in order.
std::vector<WorkflowAnswer> workflowAnswers(const std::vector<fleetsim::Message>& received, bool orders);

// Tells the messages a server takes as new from the copies a new link
// brings again, as the simulated server does: a reference among the last
// FleetServer::referenceHistory it took is a repeat, reference 0 empties
// that history, and a message without a reference is always new.
class RepeatFilter {
public:
    bool isNew(const fleetsim::Message& message);

private:
    std::deque<uint32_t> history_;
};
// The messages among received that the server took as new, in order.
std::vector<fleetsim::Message> takenAsNew(const std::vector<fleetsim::Message>& received);

// The distinct texts of the driver's text messages among what the server
// received, in the order they first came.
std::vector<std::string> driverTextsReceived(const std::vector<fleetsim::Message>& received);

} // namespace daemon_e2e
