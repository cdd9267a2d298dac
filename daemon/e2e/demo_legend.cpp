/*
 * Turns the demo's numbers into words. The states qrvd reports for an order or a text message are
 * looked up in two tables, and the order's step states are computed from an offset. showLegend
 * builds its fleet-server paragraph from those same tables, so the legend and the job report name
 * every state alike. The command line is quoted word by word as a shell would need it. Long
 * paragraphs are wrapped at 100 characters, and a number or an arrow is kept with the word after
 * it.
 */
#include "daemon/e2e/demo_legend.h"

#include "testing/daemon_rig/peer_messages.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace daemon_e2e {

namespace {

// One entry of a lookup table: a reported state number and the words shown for it.
struct StateName {
    int64_t state;
    const char* name;
};

// The states qrvd reports of an order; 12 to 26 name the step selected.
constexpr StateName orderStates[] = {{0, "received"},  {1, "read"},      {2, "accepted"},
                                     {3, "cancelled"}, {4, "rejected"},  {5, "suspended"},
                                     {6, "resumed"},   {7, "completed"}, {8, "dropped (inbox full)"},
                                     {11, "started"}};
// Step n of a started order, n from 2 to 16 (the first is selected by the
// start), is reported as the state 10 + n.
constexpr int64_t stepStateOffset = 10;
// With the offset of 10 these are 12 and 26, so a reported 13 reads as step 3.
constexpr int64_t firstStepState = stepStateOffset + 2;
constexpr int64_t lastStepState = stepStateOffset + 16;
// The text message's states have their own table because the same number means something else for
// an order: 2 is "accepted" there and "dropped (inbox full)" here.
constexpr StateName textStates[] = {{0, "received"}, {1, "read"}, {2, "dropped (inbox full)"}};

// The size is deduced from the array, so one template serves both tables.
template <size_t count>
std::string nameIn(const StateName (&names)[count], int64_t state)
{
    // Linear scan where the first match wins. A state missing from the table, such as 9 for an
    // order, prints as "state 9" instead of failing.
    for (const StateName& entry : names)
        if (entry.state == state)
            return entry.name;
    return "state " + std::to_string(state);
}

// For orders, the step range is tested before the table lookup. For example, 14 gives "step 4
// selected", while 11 falls through to the table and reads "started".
std::string stateName(bool order, int64_t state)
{
    if (!order)
        return nameIn(textStates, state);
    if (state >= firstStepState && state <= lastStepState)
        return "step " + std::to_string(state - stepStateOffset) + " selected";
    return nameIn(orderStates, state);
}

// The same tables rendered for the legend, such as "0 received, 1 read, 2 dropped (inbox full)".
template <size_t count>
std::string listed(const StateName (&names)[count])
{
    std::string text;
    // An empty text means this is the first entry, so ", " appears only between entries.
    for (const StateName& entry : names)
        text += (text.empty() ? "" : ", ") + std::to_string(entry.state) + " " + entry.name;
    return text;
}

// "12 to 26 step 2 to 16 selected".
std::string stepStates()
{
    return std::to_string(firstStepState) + " to " + std::to_string(lastStepState) + " step " +
           std::to_string(firstStepState - stepStateOffset) + " to " + std::to_string(lastStepState - stepStateOffset) +
           " selected";
}

// A word as a shell takes it: quoted when it holds anything but letters,
// digits and -_./:=,+
std::string shellWord(const std::string& word)
{
    // An empty word is never plain, so it prints as '' and an empty argument stays visible.
    bool plain = !word.empty();
    for (char c : word)
        plain = plain &&
                (std::isalnum(static_cast<unsigned char>(c)) || std::string("-_./:=,+").find(c) != std::string::npos);
    if (plain)
        return word;
    std::string quoted = "'";
    // Inside single quotes only the quote itself is special. It closes the quote, adds an escaped
    // quote and reopens, so it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The states reported per id, in the order the ids first came.
void showStates(std::ostream& out, const char* what, const std::vector<WorkflowAnswer>& answers, bool order)
{
    // Ids are collected first so that each one gets a single line, in the order it first appeared.
    // Its states then follow in the order they were received, for example "order N: received,
    // read, accepted".
    std::vector<int64_t> ids;
    for (const WorkflowAnswer& answer : answers)
        if (std::find(ids.begin(), ids.end(), answer.id) == ids.end())
            ids.push_back(answer.id);
    for (int64_t id : ids) {
        out << what << " " << id << ":";
        const char* separator = " ";
        for (const WorkflowAnswer& answer : answers) {
            if (answer.id != id)
                continue;
            out << separator << stateName(order, answer.state);
            separator = ", ";
        }
        out << "\n";
    }
}

// Lines of at most 100 characters where the words allow, the later ones
// indented by two. A number or an arrow stays with the word after it
// ("1 deviceId", "Error=1 done", "-> navigation UI").
void showWrapped(std::ostream& out, const std::string& paragraph)
{
    constexpr size_t width = 100;
    std::string line;
    bool bound = false; // the word before holds on to the next
    size_t at = 0;
    while (at < paragraph.size()) {
        // For the last word, find returns npos, and the min clamps it to the end. at then moves
        // past the size, which ends the loop. Two spaces in a row yield an empty word.
        const size_t end = std::min(paragraph.find(' ', at), paragraph.size());
        const std::string word = paragraph.substr(at, end - at);
        // A break happens only after a word that is not bound. A bound pair may therefore push a
        // line past 100 characters, and a word longer than the width sits alone on its line.
        if (!line.empty() && !bound && line.size() + 1 + word.size() > width) {
            out << line << "\n";
            // The single space here, plus the separator added below, indents every continuation
            // line by two.
            line = " ";
        }
        line += (line.empty() ? "" : " ") + word;
        // Only the last character is tested, so "Error=1" and "1/100000" count as numbers but
        // "[1]" does not.
        const bool number = !word.empty() && std::isdigit(static_cast<unsigned char>(word.back()));
        bound = number || word == "->" || word == "<-";
        at = end + 1;
    }
    out << line << "\n";
}

} // namespace

void showCommandLine(std::ostream& out, const std::vector<std::string>& words,
                     const daemon_harness::WorkFolder& folder, const std::string& deviceId)
{
    // The leading space here and the one before each word indent the command by two.
    out << "qrvd is started as\n ";
    for (const std::string& word : words)
        out << " " << shellWord(word);
    out << "\n";
    showWrapped(out, "in the work folder " + folder.path() + ", with QRMP_RUNTIME_DIR=" + folder.runtimeDir() +
                         ", where it meets the simulated UI and modem manager at the endpoints that --jivora and "
                         "--pexal name, in a mount namespace of its own whose /mnt/flash/sysfile/id holds \"" +
                         deviceId + "\"; --nodetach keeps it in the foreground.");
    out << "\n";
}

void showLegend(std::ostream& out)
{
    // The fourth paragraph is concatenated at run time from orderStates, the step range and
    // textStates, so its state lists cannot drift from what stateName prints.
    const std::string paragraphs[] = {
        "How to read it: each line below is one message on one link, as the simulated peers see it. "
        "\"qrvd -> navigation UI: X\", \"modem manager -> qrvd: X\": message X goes that way on that link, "
        "its fields as Name=value. On the fleet server's link \"<- [1] X\": the server received X from qrvd, "
        "\"-> [1] X\": it sent X to qrvd, [1] numbering qrvd's connections; \"data\" is a data unit sent "
        "without acknowledgement, \"data-ack\" one that the receiver acknowledges, \"ack N\" acknowledges the "
        "N oldest data-ack units not yet acknowledged, and ref=N is a message's reference, by which a message "
        "sent twice is known (0 empties the receiver's record of the references seen).",
        "Navigation UI: AcknowledgeMessage Error=1 done, 2 refused; ActivationStateEvent State=1 not asked for "
        "yet, 2 asked for, 3 refused, 4 activated; Order_State=1 new, to be accepted, 2 read, to be accepted, "
        "4 accepted, 9 started, 8 completed; Order_AS the step selected and Order_AAS the steps allowed, one bit "
        "each; Order_Dest_Lat and _Long in 1/100000 degree; times in seconds since 1970; Remote=true: the "
        "server made the change.",
        "Modem manager: Mask=51 (0x33) the notifications qrvd asks for, one bit each; SeqNr=26 numbers the "
        "SetConnectionMode command and comes back in its AcknowledgeMessage, Res=1 done (the other commands go "
        "with SeqNr=0); Modem=4 the modem is ready; PPP=0 no data connection, PPP=2 data connection up; "
        "Param=\"QRV0\" asks for the list of fleet servers.",
        "Fleet server: a message's fields are numbered, {key: value}; those of this walk are "
        "ActivationRequestMsg and LoginMsg {1 deviceId, 2 simId, 3 version}; ActivationResponseMsg {1 activated}; "
        "OrderMsg {1 orderId, 2 orderNumber, 3 orderType, 4 text, 5 allowedActiveStates, 6 destination "
        "{1 position {1 latitude, 2 longitude, in 1/1000000 degree}, 2 description}, 7 acceptanceRequired}; "
        "OrderWorkflowMsg {2 orderId, 3 orderType, 4 orderState: " +
            listed(orderStates) + ", " + stepStates() +
            "}; KVTextMessageMsg {1 textMessageId, 2 text}; TextMessageWorkflowMsg "
            "{1 textMessageId, 2 textMessageState: " +
            listed(textStates) +
            "}; DVTextMessageMsg, the driver's text {1 text}; and in each of qrvd's reports 255 updateRecord, "
            "the device's state {1 time in seconds since 2000, 2 gpsFix, 3 odometer in metres, 4 tripMode, "
            "7 docked, 8 powerOn}.",
    };
    for (const std::string& paragraph : paragraphs)
        showWrapped(out, paragraph);
}

void showJobReport(std::ostream& out, const std::vector<fleetsim::Message>& serverReceived)
{
    // The flag selects the order's answers here and the text message's on the next line, and it
    // also chooses the naming rules applied to them.
    showStates(out, "order", workflowAnswers(serverReceived, true), true);
    showStates(out, "text message", workflowAnswers(serverReceived, false), false);
    out << "the driver's texts:";
    for (const std::string& text : driverTextsReceived(serverReceived))
        out << " \"" << text << "\"";
    out << "\n";
}

} // namespace daemon_e2e
