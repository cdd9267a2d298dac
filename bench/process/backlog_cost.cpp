/*
 * Measures what a running daemon process pays for a large backlog sent by the simulated fleet
 * server. A BacklogRun starts the daemon under a StartUpRig and builds the frames of one case. It
 * hands them to measure, which sends them either paced by the daemon's acknowledgements or all at
 * once, revives lost links, and pumps the rig until the case's counter has seen every expected
 * answer. measure records wall time, links, saves counted as renames, bytes written, peak RSS
 * growth and the largest queue file, then stops the daemon. backlogCosts runs every case on a
 * fresh BacklogRun and prints each result to stderr as it ends.
 */
#include "bench/process/backlog_cost.h"

#include "bench/process/process_stats.h"
#include "testing/daemon_rig/peer_messages.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/rename_counter.h"
#include "testing/fleet_sim/node_codec.h"
#include "testing/fleet_sim/pdu.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace bench_process {

namespace {

using fleetsim::Node;
using Clock = std::chrono::steady_clock;
namespace ids = daemon_e2e::ids;

// LaggingByOne: each of the daemon's units only once its next one arrives,
// from a start on a queue file that still holds a driver's text.
enum class Acknowledging { AsRead, InGroupsOf32, BehindTheBurst, LaggingByOne };

// The longest that one case may pump before measure throws.
constexpr std::chrono::minutes burstTimeout{20};
// The paced server keeps this many units of its burst unacknowledged by the
// daemon, so that its acknowledgements do not queue behind the rest.
constexpr uint32_t pace = 64;

// start or startWithAQueuedText sets pid_ and scanned_, which measure and the counting lambdas
// depend on. measure stops the rig at its end, so backlogCosts builds a new object for each case.
class BacklogRun {
public:
    explicit BacklogRun(const std::string& daemonPath) : rig_(daemon_harness::Program{daemonPath, {}}) {}

    // Text messages of at least textBytes each, followed by tinyUnits echo
    // answers of 10 bytes on the wire, which the daemon takes in without
    // answering.
    BacklogCost texts(uint32_t count, Acknowledging acknowledging, uint32_t textBytes = 0, uint32_t tinyUnits = 0)
    {
        // Only the lagging case restarts the daemon on a queue file that still holds an
        // unacknowledged text.
        if (acknowledging == Acknowledging::LaggingByOne)
            startWithAQueuedText();
        else
            start();
        std::vector<fleetsim::Bytes> frames;
        for (uint32_t id = 1; id <= count; ++id) {
            std::string text = "burst " + std::to_string(id);
            // Pads with 'x': with textBytes 8000, "burst 7" grows to 8000 characters, and with 0
            // nothing changes.
            if (text.size() < textBytes)
                text.resize(textBytes, 'x');
            frames.push_back(unit(daemon_e2e::serverText(id, text)));
        }
        fleetsim::Message echoAnswer(ids::EchoResponse);
        // Framed once without unit(), so it takes no reference and all tinyUnits copies are the
        // same bytes.
        const fleetsim::Bytes tiny =
            fleetsim::frame(fleetsim::dataPdu(fleetsim::encode(echoAnswer.set(1, Node::integer(1))), true));
        frames.insert(frames.end(), tinyUnits, tiny);
        const std::vector<daemon_e2e::WorkflowAnswer> expected = daemon_e2e::inboxBurstAnswers(count, false);
        // A new link may bring answers again that the server had: each once.
        std::vector<fleetsim::Message> takenAsNew;
        daemon_e2e::RepeatFilter repeats;
        size_t seen = 0;
        // Advances the shared scanned_, so each received PDU is examined once. Answers the repeat
        // filter has already seen are skipped, and only text workflow answers are counted, the
        // bool adding 0 or 1.
        const auto counted = [&] {
            const std::vector<fleetsim::ReceivedPdu>& received = rig_.server().received();
            for (; scanned_ < received.size(); ++scanned_) {
                const std::optional<fleetsim::Message>& message = received[scanned_].message;
                if (!message || !repeats.isNew(*message))
                    continue;
                takenAsNew.push_back(*message);
                seen += message->id() == ids::TextMessageWorkflowMsg;
            }
            return seen;
        };
        const auto answers = [&] { return daemon_e2e::workflowAnswers(takenAsNew, false); };
        BacklogCost cost = measure(frames, acknowledging, [&] { return counted() >= expected.size(); });
        cost.answers = static_cast<uint32_t>(expected.size());
        // True only when the new answers, taken in arrival order, equal the expected list.
        cost.inOrder = answers() == expected;
        return cost;
    }

    // Frames of one macro message of `requests` position requests each.
    BacklogCost macros(uint32_t count, uint32_t requests)
    {
        start();
        std::vector<fleetsim::Bytes> frames;
        uint32_t request = 0;
        // Requests are numbered across all macros, so 20 macros of 2047 hold requests 1 to 40940.
        for (uint32_t m = 0; m < count; ++m) {
            fleetsim::Message macro(ids::MacroMsg);
            Node list = Node::list();
            for (uint32_t r = 0; r < requests; ++r) {
                fleetsim::Message position(ids::PositionRequestMsg);
                list.append(Node::bytes(fleetsim::encode(position.set(1, Node::integer(++request)))));
            }
            frames.push_back(unit(macro.set(1, list)));
        }
        std::vector<int64_t> answered;
        const auto counted = [&] {
            const std::vector<fleetsim::ReceivedPdu>& received = rig_.server().received();
            for (; scanned_ < received.size(); ++scanned_)
                if (received[scanned_].message && received[scanned_].message->id() == ids::PositionResponseMsg)
                    answered.push_back(received[scanned_].message->at(1).asInteger());
            return answered.size();
        };
        // The whole burst goes out before the first pump, and the wait ends once there are as many
        // position answers as requests.
        BacklogCost cost = measure(frames, Acknowledging::BehindTheBurst, [&] { return counted() >= request; });
        cost.answers = request;
        cost.inOrder = answered.size() == request;
        // In order means exactly one answer per request, with the i-th answer carrying i + 1.
        for (uint32_t i = 0; cost.inOrder && i < request; ++i)
            cost.inOrder = answered[i] == i + 1;
        return cost;
    }

    // count echo requests whose answers carry 6 kB each.
    BacklogCost largeEchoes(uint32_t count)
    {
        start();
        std::vector<fleetsim::Bytes> frames;
        // Each request carries 3000 characters plus 3000 bytes, which its answer echoes back.
        const std::string text(3000, 't');
        const fleetsim::Bytes data(3000, 0x5A);
        for (uint32_t r = 1; r <= count; ++r) {
            fleetsim::Message echo(ids::EchoRequest);
            frames.push_back(unit(echo.set(1, Node::integer(r)).set(2, Node::string(text)).set(3, Node::bytes(data))));
        }
        std::vector<int64_t> answered;
        const auto counted = [&] {
            const std::vector<fleetsim::ReceivedPdu>& received = rig_.server().received();
            for (; scanned_ < received.size(); ++scanned_)
                if (received[scanned_].message && received[scanned_].message->id() == ids::EchoResponse)
                    answered.push_back(received[scanned_].message->at(1).asInteger());
            return answered.size();
        };
        BacklogCost cost = measure(frames, Acknowledging::AsRead, [&] { return counted() >= count; });
        cost.answers = count;
        cost.inOrder = answered.size() == count;
        for (uint32_t i = 0; cost.inOrder && i < count; ++i)
            cost.inOrder = answered[i] == i + 1;
        return cost;
    }

    // count units of 8,000 debug requests each (eight macro messages of
    // 1,000 in one), toward a UI whose texts take 4,000 bytes each: answered within
    // each unit's room, the rest refused by one error report a unit. An
    // answer or a refusal per request.
    BacklogCost debugUnits(uint32_t count)
    {
        constexpr uint32_t requests = 8000;
        // Set before start, so the daemon's UI comes up with these long texts.
        rig_.setUiTexts(std::string(4000, 'v'), std::string(4000, 'b'), std::string(4000, 's'));
        start();
        std::vector<fleetsim::Bytes> frames;
        uint32_t request = 0;
        for (uint32_t u = 0; u < count; ++u) {
            fleetsim::Message macro(ids::MacroMsg);
            Node outer = Node::list();
            for (uint32_t m = 0; m < 8; ++m) {
                fleetsim::Message inner(ids::MacroMsg);
                Node list = Node::list();
                // Numbered within the unit: the unit must fit a frame.
                for (uint32_t r = 0; r < requests / 8; ++r) {
                    fleetsim::Message debug(ids::DebugRequestMsg);
                    // Numbers restart in each unit: macro m = 3 with request r = 0 gets 3001, so
                    // every unit holds 1 to 8000.
                    list.append(Node::bytes(fleetsim::encode(debug.set(255, Node::integer(m * requests / 8 + r + 1)))));
                    // Counts across units, so 20 units expect 160000 answers or refusals.
                    ++request;
                }
                outer.append(Node::bytes(fleetsim::encode(inner.set(1, list))));
            }
            frames.push_back(unit(macro.set(1, outer)));
        }
        uint32_t answered = 0;
        uint32_t refused = 0;
        const std::string refusal = "no room for the answers: ";
        const auto counted = [&] {
            const std::vector<fleetsim::ReceivedPdu>& received = rig_.server().received();
            // A refusal's text ends in the number of requests it refuses: "no room for the
            // answers: 5200" adds 5200. rfind at position 0 tests for the prefix.
            for (; scanned_ < received.size(); ++scanned_) {
                const std::optional<fleetsim::Message>& m = received[scanned_].message;
                if (m && m->id() == ids::DebugResponseMsg)
                    ++answered;
                else if (m && m->id() == ids::ErrorMsg && m->has(4) && m->at(4).asString().rfind(refusal, 0) == 0)
                    refused += static_cast<uint32_t>(std::stoul(m->at(4).asString().substr(refusal.size())));
            }
            return answered + refused;
        };
        BacklogCost cost = measure(frames, Acknowledging::AsRead, [&] { return counted() >= request; });
        cost.answers = request;
        // Only the totals are checked, not which request got which answer.
        cost.inOrder = answered + refused == request;
        return cost;
    }

private:
    void start()
    {
        rig_.start("QRV-BENCH-3");
        rig_.startUp();
        // The stats before and after the burst are read from this pid.
        pid_ = findByCommand(rig_.daemon().daemonPid(), "qrvd");
        // Start-up traffic gets 300 ms and is then skipped by moving scanned_ past it, so the
        // counters see only answers to the burst.
        rig_.pumpAll(std::chrono::milliseconds(300));
        scanned_ = rig_.server().received().size();
    }

    // A start, a driver's text the server does not acknowledge, a stop and a
    // start again on the files: the window begins at one unit.
    void startWithAQueuedText()
    {
        rig_.start("QRV-BENCH-3");
        rig_.startUp();
        fleetsim::FleetServer& server = rig_.server();
        // The first text empties the server's history and is acknowledged;
        // the one after it stays in the file.
        const auto driverSends = [&](const char* text, bool acknowledged) {
            // Counted before sending, so the wait can tell the new text from earlier ones.
            const size_t texts = server.messages(ids::DVTextMessageMsg).size();
            rig_.sendToUi(daemon_e2e::uiAction(local_peers::ui::sendTextMessage, ++actionId_).setStr("Text", text));
            if (!rig_.pumpUntil([&] {
                    return server.messages(ids::DVTextMessageMsg).size() > texts &&
                           (!acknowledged || server.acknowledgementsOwed() == 0);
                }))
                throw std::runtime_error("the driver's text did not reach the server");
        };
        driverSends("acknowledged", true);
        // Acknowledging stops before the second text, so that text stays owed and remains in the
        // queue file across the stop.
        server.setAutoAcknowledge(false);
        driverSends("left in the queue file", false);
        rig_.stop();
        // The wait below needs one login more than before the restart, so no frame of the burst
        // goes out on a link without a login.
        const size_t logins = server.messages(ids::LoginMsg).size();
        rig_.start("QRV-BENCH-3");
        rig_.connectUi();
        rig_.setUpModem();
        // A unit of the burst before the login would end the link.
        rig_.expectServerMessages(ids::LoginMsg, logins + 1);
        pid_ = findByCommand(rig_.daemon().daemonPid(), "qrvd");
        rig_.pumpAll(std::chrono::milliseconds(300));
        scanned_ = rig_.server().received().size();
    }

    fleetsim::Bytes unit(fleetsim::Message message)
    {
        // References count up from 2, the first value after the 1 that reference_ starts at.
        return fleetsim::frame(fleetsim::dataPdu(fleetsim::encode(message.setReference(++reference_)), true));
    }

    BacklogCost measure(const std::vector<fleetsim::Bytes>& frames, Acknowledging acknowledging,
                        const std::function<bool()>& allAnswered)
    {
        BacklogCost cost;
        // Counting starts here, so only saves made during the burst are counted.
        daemon_harness::RenameCounter saves(rig_.folder().path());
        const ProcessStats before = readStats(pid_);
        // sent indexes this burst's frames relative to this total.
        const uint32_t acknowledgedBefore = rig_.server().acknowledgedByDevice();
        const auto started = Clock::now();
        // AsRead and BehindTheBurst acknowledge automatically and LaggingByOne acknowledges on the
        // next unit. InGroupsOf32 is acknowledged by hand in acknowledgeInGroups.
        rig_.server().setAutoAcknowledge(acknowledging == Acknowledging::AsRead ||
                                         acknowledging == Acknowledging::BehindTheBurst);
        rig_.server().setAcknowledgeOnNext(acknowledging == Acknowledging::LaggingByOne);
        size_t sent = 0;
        // Joins the frames from sent up to count, capped at the burst's size, into one raw send.
        // Nothing goes out when sent has already reached that point.
        const auto sendUpTo = [&](size_t count) {
            fleetsim::Bytes bytes;
            for (; sent < std::min(count, frames.size()); ++sent)
                bytes.insert(bytes.end(), frames[sent].begin(), frames[sent].end());
            if (!bytes.empty())
                rig_.server().sendRaw(bytes);
        };
        if (acknowledging == Acknowledging::BehindTheBurst)
            sendUpTo(frames.size());
        const uint32_t firstLink = rig_.server().connections();
        uint32_t linkServed = firstLink;
        uint32_t linkLost = firstLink;
        auto lastAdvance = Clock::now();
        const bool done = rig_.pumpUntil([&] {
            // What the daemon left unacknowledged goes again on a new link,
            // once the daemon has logged in; the daemon's retry delay passes
            // at once.
            fleetsim::FleetServer& server = rig_.server();
            // On each new link, once its login is in, sent falls back to what the daemon has
            // acknowledged. With 700 of 1000 acknowledged, sending resumes at frame 700.
            if (server.connected() && linkServed != server.connections() && server.loginReceived()) {
                linkServed = server.connections();
                sent = server.acknowledgedByDevice() - acknowledgedBefore;
                if (acknowledging == Acknowledging::BehindTheBurst)
                    sendUpTo(frames.size());
            }
            // While disconnected, the daemon's clock jumps by its longest reconnect delay once per
            // lost link, then again after each 500 ms with no new link.
            if (!server.connected() &&
                (linkLost != server.connections() || Clock::now() - lastAdvance > std::chrono::milliseconds(500))) {
                linkLost = server.connections();
                lastAdvance = Clock::now();
                rig_.daemon().advanceClock(daemon_e2e::longestReconnectDelayMs);
            }
            // Paced cases keep at most pace units beyond what is acknowledged: with 100
            // acknowledged, frames up to the 164th are sent.
            if (acknowledging != Acknowledging::BehindTheBurst)
                sendUpTo(rig_.server().acknowledgedByDevice() - acknowledgedBefore + pace);
            if (acknowledging == Acknowledging::InGroupsOf32)
                acknowledgeInGroups();
            struct stat file {};
            // The queue file is sized on every pump, and a missing file is skipped.
            if (::stat(rig_.folder().messageQueue().c_str(), &file) == 0)
                cost.largestQueueFile = std::max<uint64_t>(cost.largestQueueFile, static_cast<uint64_t>(file.st_size));
            return allAnswered();
        }, burstTimeout);
        if (!done)
            throw std::runtime_error("timed out waiting for the answers to a backlog");
        cost.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // One plus the links opened during the burst, so a run with no reconnect gives 1.
        cost.links = rig_.server().connections() - firstLink + 1;
        const ProcessStats after = readStats(pid_);
        cost.queueSaves = static_cast<uint32_t>(saves.count("message-queue"));
        // fileSaves counts renames of both the queue file and the database, so it includes
        // queueSaves.
        cost.fileSaves = cost.queueSaves + static_cast<uint32_t>(saves.count("database"));
        cost.bytesWritten = after.writtenBytes - before.writtenBytes;
        cost.peakGrowthKiB = after.peakRssKiB - before.peakRssKiB;
        // The server's defaults come back before the stop.
        rig_.server().setAutoAcknowledge(true);
        rig_.server().setAcknowledgeOnNext(false);
        rig_.stop();
        return cost;
    }

    // 32 at a time; fewer only once the daemon has sent nothing for a
    // moment, as a real server's timer would: the daemon may have fewer in
    // flight (the first unit of a fresh history goes alone).
    void acknowledgeInGroups()
    {
        fleetsim::FleetServer& server = rig_.server();
        // Records when anything last arrived, for the quiet test below.
        if (server.received().size() != lastReceived_) {
            lastReceived_ = server.received().size();
            lastArrival_ = Clock::now();
        }
        // With 40 owed, 32 are acknowledged now and the other 8 once 20 ms pass with nothing new.
        if (server.acknowledgementsOwed() >= 32)
            server.acknowledge(32);
        else if (server.acknowledgementsOwed() != 0 && Clock::now() - lastArrival_ > std::chrono::milliseconds(20))
            server.acknowledgeOwed();
    }

    daemon_e2e::StartUpRig rig_;
    size_t lastReceived_ = 0;
    Clock::time_point lastArrival_ = Clock::now();
    // The daemon process whose stats measure reads; start and startWithAQueuedText set it.
    pid_t pid_ = 0;
    // Index of the first received PDU not yet examined. start moves it past the start-up traffic,
    // and each counter advances it.
    size_t scanned_ = 0;
    uint32_t reference_ = 1; // the activation took 1
    uint32_t actionId_ = 0;
};

} // namespace

namespace {

// Each case as it ends, on stderr: a long run shows its progress.
void report(const BacklogCost& c)
{
    // One line per case; "NOT in order" marks a case whose inOrder check failed.
    std::fprintf(stderr, "%s: %u answers%s, %u saves (%u of the queue file), %llu bytes written, +%llu KiB peak, "
                         "largest queue file %llu bytes, %u links, %.1f s\n",
                 c.name.c_str(), c.answers, c.inOrder ? " once in order" : " NOT in order", c.fileSaves, c.queueSaves,
                 static_cast<unsigned long long>(c.bytesWritten), static_cast<unsigned long long>(c.peakGrowthKiB),
                 static_cast<unsigned long long>(c.largestQueueFile), c.links, c.seconds);
}

} // namespace

// Eighteen cases in a fixed order, each on a fresh daemon start: eight text bursts and four
// behind-its-data bursts, then two each of macros, large echoes and debug units.
std::vector<BacklogCost> backlogCosts(const std::string& daemonPath)
{
    const struct {
        const char* name;
        Acknowledging acknowledging;
    } servers[] = {
        {"acknowledged as read", Acknowledging::AsRead},
        {"acknowledged in 32s", Acknowledging::InGroupsOf32},
        {"acknowledged behind the burst", Acknowledging::BehindTheBurst},
        {"acknowledged lagging by one unit after a restart", Acknowledging::LaggingByOne},
    };
    std::vector<BacklogCost> costs;
    for (const auto& server : servers) {
        // Each server behaviour runs at 1000 and at 20000 texts.
        for (const uint32_t count : {1000u, 20000u}) {
            BacklogCost cost = BacklogRun(daemonPath).texts(count, server.acknowledging);
            cost.name = std::to_string(count) + " texts, " + server.name;
            report(cost);
            costs.push_back(cost);
        }
    }
    // A server whose acknowledgements come behind more than the daemon
    // handles at once: texts whose answers fill what may wait, then tiny
    // units; or texts of 8 KB, at 20x more than the link holds.
    const struct {
        const char* name;
        uint32_t texts;
        uint32_t textBytes;
        uint32_t tinyUnits;
    } behindItsData[] = {
        {"texts, then tiny units", 300, 0, 10000},
        {"texts of 8 KB", 60, 8000, 0},
    };
    for (const auto& data : behindItsData) {
        for (const uint32_t scale : {1u, 20u}) {
            BacklogCost cost = BacklogRun(daemonPath)
                                   .texts(data.texts * scale, Acknowledging::BehindTheBurst, data.textBytes,
                                          data.tinyUnits * scale);
            // At scale 20 the first entry is named "6000 texts, then tiny units (200000),
            // acknowledged behind its data".
            cost.name = std::to_string(data.texts * scale) + " " + data.name +
                        (data.tinyUnits ? " (" + std::to_string(data.tinyUnits * scale) + ")" : std::string()) +
                        ", acknowledged behind its data";
            report(cost);
            costs.push_back(cost);
        }
    }
    for (const uint32_t count : {1u, 20u}) {
        // 2047 position requests in each macro message.
        BacklogCost cost = BacklogRun(daemonPath).macros(count, 2047);
        cost.name = std::to_string(count) + " macro messages of 2047 position requests";
        report(cost);
        costs.push_back(cost);
    }
    for (const uint32_t count : {30u, 600u}) {
        BacklogCost cost = BacklogRun(daemonPath).largeEchoes(count);
        cost.name = std::to_string(count) + " echo requests with answers of 6 kB";
        report(cost);
        costs.push_back(cost);
    }
    for (const uint32_t count : {1u, 20u}) {
        BacklogCost cost = BacklogRun(daemonPath).debugUnits(count);
        cost.name = std::to_string(count) + " units of 8000 debug requests, UI texts of 4000 bytes";
        report(cost);
        costs.push_back(cost);
    }
    return costs;
}

} // namespace bench_process
