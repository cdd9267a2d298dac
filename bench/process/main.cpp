// The whole-process figures: the real daemon among its simulated peers, each
// figure beside a baseline measured in the same run. Prints tab-separated
// rows for scripts/bench: figure, time, rate, baseline, its time, its rate,
// ratio, writes, bytes written, reason.
//
// Usage: qrvd_bench_process (the daemon's path is built in); the working
// hour's baseline is the daemon that $QRVD_BENCH_BASELINE_DAEMON names, if any.

#include "bench/process/backlog_cost.h"
#include "bench/process/in_flight_bound.h"
#include "bench/process/loopback.h"
#include "bench/process/process_stats.h"
#include "bench/process/reference_saves.h"
#include "bench/process/reading_ui_burst.h"
#include "bench/process/working_hour.h"
#include "testing/daemon_rig/peer_messages.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "runtime/replace_file.h"
#include "testing/daemon_harness/rename_counter.h"
#include "testing/fleet_sim/node_codec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using bench_process::Nanoseconds;
using daemon_e2e::countOf;
using daemon_e2e::longestReconnectDelayMs;
using daemon_e2e::saveDelayMs;
using daemon_e2e::sendQueueLimit;
using daemon_e2e::StartUpRig;
using daemon_e2e::uiAction;
using fleetsim::Node;
using local_peers::PeerMessage;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace ids = fleetsim::ids;
namespace ui = local_peers::ui;

// What the daemon keeps at most: a full inbox.
constexpr uint32_t inboxOrders = 24;
constexpr uint32_t inboxTextMessages = 25;
// The driver's text messages sent while the server link is down: more than
// the send queue takes.
constexpr uint32_t textMessagesOffline = 520;
// The loop's own bound on a wait.
constexpr milliseconds loopBound{3000};
// The idle window, scaled to a minute in the table: a whole minute would
// make the run long for four wake-ups' worth of figures.
constexpr milliseconds idleWindow{12000};

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string timeText(Nanoseconds time)
{
    const double ns = static_cast<double>(time.count());
    if (ns < 1e3)
        return formatted("%.0f ns", ns);
    if (ns < 1e6)
        return formatted("%.2f us", ns / 1e3);
    return formatted("%.2f ms", ns / 1e6);
}

std::string ratioText(double figure, double baseline)
{
    return baseline > 0 ? formatted("%.1fx", figure / baseline) : "-";
}

void row(const std::string& figure, const std::string& time, const std::string& rate, const std::string& baseline,
         const std::string& baseTime, const std::string& baseRate, const std::string& ratio,
         const std::string& reason, const std::string& writes = "-", const std::string& bytesWritten = "-")
{
    std::cout << figure << '\t' << time << '\t' << rate << '\t' << baseline << '\t' << baseTime << '\t' << baseRate
              << '\t' << ratio << '\t' << writes << '\t' << bytesWritten << '\t' << reason << '\n';
}

void timeRow(const std::string& figure, Nanoseconds time, const std::string& baseline, Nanoseconds baseTime,
             const std::string& reason)
{
    row(figure, timeText(time), "-", baseline, timeText(baseTime), "-",
        ratioText(static_cast<double>(time.count()), static_cast<double>(baseTime.count())), reason);
}

Nanoseconds median(std::vector<Nanoseconds> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Pumps one peer until the condition holds; its pumps return as soon as
// traffic arrives, so the time taken is the daemon's answer plus one wake-up.
void await(const std::function<void()>& pump, const std::function<bool()>& condition, const char* what)
{
    const auto deadline = Clock::now() + daemon_e2e::stepTimeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        pump();
    }
}

class ProcessFigures {
public:
    explicit ProcessFigures(const std::string& daemonPath) : rig_(daemon_harness::Program{daemonPath, {}}) {}

    void run()
    {
        roundTrip_ = bench_process::loopbackRoundTrip(2000);
        connect_ = bench_process::loopbackConnect(200);
        launch_ = launchThroughHarness();
        recoveryFromStart();
        daemonPid_ = bench_process::findByCommand(rig_.daemon().daemonPid(), "qrvd");
        const bench_process::ProcessStats loggedIn = bench_process::readStats(daemonPid_);
        ordersToUi();
        textMessagesToUi();
        actionsToServer();
        footprint(loggedIn);
        acknowledgedOrder();
        acknowledgedBurst();
        burstToReadingUi();
        idle();
        referenceSaves();
        recoveryFromReset();
    }

private:
    // What starting any program costs through the harness (a mount namespace
    // of its own, then exec): /bin/true started the same way, to its end.
    Nanoseconds launchThroughHarness()
    {
        std::vector<Nanoseconds> samples;
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            daemon_harness::DaemonProcess process(rig_.folder(), daemon_harness::Program{"/bin/true", {}},
                                                  daemon_harness::DeviceIdFile::withContent("QRV-BENCH-1"), {});
            const auto status = process.waitForExit(daemon_e2e::stepTimeout);
            if (!status || !(*status == daemon_harness::ExitStatus::exited(0)))
                throw std::runtime_error("the harness could not start /bin/true");
            samples.push_back(Clock::now() - start);
        }
        return median(samples);
    }

    // The share of a start-up that is not the daemon's: starting a program,
    // each link's connect and each message the peers received answered at
    // the cost of a loopback round trip.
    Nanoseconds peersShare(size_t messages, int connects) const
    {
        return launch_ + roundTrip_ * static_cast<int64_t>(messages) + connect_ * connects;
    }

    static std::string msSince(Clock::time_point start)
    {
        return formatted("%.0f ms", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    static std::string launchBaseline(size_t messages)
    {
        return "harness start of /bin/true + " + std::to_string(messages) + " loopback round trips + 3 connects";
    }

    size_t messagesSeenByPeers()
    {
        return rig_.navigationUi().received().size() + rig_.modemManager().received().size() +
               rig_.server().received().size();
    }

    void recoveryFromStart()
    {
        const auto start = Clock::now();
        rig_.start("QRV-BENCH-1");
        rig_.connectUi();
        const std::string uiLinked = msSince(start);
        rig_.setUpModem();
        const std::string modemDone = msSince(start);
        rig_.activate();
        const Nanoseconds total = Clock::now() - start;
        const size_t messages = messagesSeenByPeers();
        timeRow("recovery: process start to LoginMsg", total, launchBaseline(messages), peersShare(messages, 3),
                "UI linked at " + uiLinked + ", modem set up at " + modemDone +
                    "; the rig polls its peers in 3 ms slices per step");
    }

    void recoveryFromReset()
    {
        const size_t logins = rig_.server().messages(ids::LoginMsg).size();
        const size_t before = messagesSeenByPeers();
        fleetsim::Message reset(ids::ResetMsg);
        reset.setReference(990).set(1, Node::boolean(false));
        const auto start = Clock::now();
        rig_.server().send(reset, true);
        // The daemon waits 3000 ms before it restarts; once it has taken the
        // reset (its echo answer comes after), the harness's clock skips
        // that wait, so it is not counted as the daemon's cost.
        fleetsim::Message echo(ids::EchoRequest);
        echo.setReference(991).set(1, Node::integer(991));
        const size_t echoes = rig_.server().messages(ids::EchoResponse).size();
        rig_.server().send(echo, true);
        rig_.expectServerMessages(ids::EchoResponse, echoes + 1);
        rig_.daemon().advanceClock(3000);
        awaitAll([this] { return !rig_.navigationUi().isConnected(); }, "the restart");
        const std::string stopped = msSince(start);
        rig_.connectUi();
        const std::string uiLinked = msSince(start);
        rig_.setUpModem();
        rig_.expectServerMessages(ids::LoginMsg, logins + 1);
        const Nanoseconds total = Clock::now() - start;
        const size_t messages = messagesSeenByPeers() - before;
        timeRow("recovery: ResetMsg to LoginMsg", total, launchBaseline(messages), peersShare(messages, 3),
                "3000 ms restart delay skipped by the clock; old links gone at " + stopped + ", UI linked at " +
                    uiLinked + "; the full inbox is reloaded and sent to the UI again");
    }

    void ordersToUi()
    {
        std::vector<Nanoseconds> samples;
        for (uint32_t id = 1; id <= inboxOrders; ++id) {
            fleetsim::Message order = daemon_e2e::serverOrder(id, false);
            order.setReference(100 + id);
            const auto start = Clock::now();
            rig_.server().send(order, true);
            await([this] { rig_.navigationUi().pump(milliseconds(100)); },
                  [this, id] { return countOf(rig_.navigationUi().received(), ui::orderReceived) >= id; },
                  "OrderReceivedEvent");
            samples.push_back(Clock::now() - start);
            settle();
        }
        timeRow("e2e order: server to OrderReceivedEvent", median(samples), "loopback TCP round trip", roundTrip_,
                "two hops (TCP in, message library out): decode, inbox update, encode, and the pass's save of both "
                "files (fsync) before anything goes out; one peer wake-up");
    }

    void textMessagesToUi()
    {
        for (uint32_t id = 1; id <= inboxTextMessages; ++id)
            rig_.server().send(daemon_e2e::serverText(id, "Text " + std::to_string(id)).setReference(200 + id), true);
        const auto& toUi = rig_.navigationUi().received();
        awaitAll([&toUi] { return countOf(toUi, ui::textMessageReceived) >= inboxTextMessages; }, "the text messages");
        settle();
    }

    void actionsToServer()
    {
        std::vector<Nanoseconds> samples;
        for (uint32_t id = 1; id <= inboxOrders; ++id) {
            const size_t before = rig_.server().messages(ids::OrderWorkflowMsg).size();
            PeerMessage markRead = uiAction(ui::markReadOrder, 500 + id);
            markRead.setUint32("OrderId", id);
            const auto start = Clock::now();
            rig_.sendToUi(markRead);
            await([this] { rig_.server().pump(100); },
                  [this, before] { return rig_.server().messages(ids::OrderWorkflowMsg).size() > before; },
                  "the workflow message");
            samples.push_back(Clock::now() - start);
            settle();
        }
        timeRow("e2e UI action to workflow message", median(samples), "loopback TCP round trip", roundTrip_,
                "two hops (message library in, TCP out): decode, queue entry, encode, and the pass's save of both "
                "files (fsync) before the acknowledgement and the message go out; one peer wake-up");
    }

    // The data units the server has had acknowledged so far.
    uint32_t acknowledgements() { return rig_.server().acknowledgedByDevice(); }

    // The bytes written into a new file of the work folder with one write
    // and synced: what making them durable costs at the least.
    Nanoseconds writeOnceAndSync(size_t bytes)
    {
        const std::string path = rig_.folder().file("baseline");
        const std::vector<char> data(bytes, 'x');
        std::vector<Nanoseconds> samples;
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (file == -1 || ::write(file, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
                ::fsync(file) != 0 || ::close(file) != 0)
                throw std::runtime_error("cannot write " + path);
            samples.push_back(Clock::now() - start);
        }
        ::unlink(path.c_str());
        return median(samples);
    }

    // The daemon's own way of saving, for a file of the database's size:
    // written beside, synced, renamed over the old one, the folder synced.
    Nanoseconds crashSafeSave(size_t bytes)
    {
        const std::string path = rig_.folder().file("save-baseline");
        const std::vector<uint8_t> data(bytes, 0x5A);
        std::vector<Nanoseconds> samples;
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            io::replaceFile(path, true, [&data](io::IDataChannel& channel) {
                channel.write(data.data(), static_cast<int>(data.size()));
            });
            samples.push_back(Clock::now() - start);
        }
        ::unlink(path.c_str());
        return median(samples);
    }

    // An order changes the inbox, so it is saved before its acknowledgement
    // leaves: from the server's send to that acknowledgement.
    void acknowledgedOrder()
    {
        std::vector<Nanoseconds> samples;
        for (uint32_t round = 0; round < 15; ++round) {
            // Replaces the first order: the inbox stays as full as it was.
            fleetsim::Message order = daemon_e2e::serverOrder(1, false);
            order.setReference(400 + round);
            const uint32_t before = acknowledgements();
            const auto start = Clock::now();
            rig_.server().send(order, true);
            await([this] { rig_.server().pump(100); }, [this, before] { return acknowledgements() > before; },
                  "the acknowledgement");
            samples.push_back(Clock::now() - start);
            settle();
        }
        const size_t database = rig_.folder().databaseBytes().value_or(std::vector<uint8_t>()).size();
        timeRow("e2e acknowledged order: server to acknowledgement", median(samples),
                "loopback TCP round trip + one crash-safe save of the database (" + std::to_string(database) +
                    " bytes)",
                roundTrip_ + crashSafeSave(database),
                "decode, inbox update, then at the end of the loop pass both files saved (database and message "
                "queue, each written beside, fsynced, renamed, its folder fsynced), then the acknowledgement");
    }

    // A burst of acknowledged text messages: each pass of the daemon's loop
    // reads up to 2 KB of it and saves once for all it read, before the
    // acknowledgement that covers them leaves.
    void acknowledgedBurst()
    {
        constexpr uint32_t burst = 1000;
        std::vector<fleetsim::Message> messages;
        size_t bytes = 0;
        for (uint32_t i = 0; i < burst; ++i) {
            // Replacing the held ones: the inbox stays as full as it was.
            fleetsim::Message text = daemon_e2e::serverText(i % inboxTextMessages + 1, "Burst " + std::to_string(i));
            text.setReference(1000 + i);
            bytes += fleetsim::encode(text).size();
            messages.push_back(text);
        }
        daemon_harness::RenameCounter saves(rig_.folder().path());
        const uint32_t acknowledged = acknowledgements();
        const size_t workflows = rig_.server().messages(ids::TextMessageWorkflowMsg).size();
        const bench_process::ProcessStats before = bench_process::readStats(daemonPid_);
        const auto start = Clock::now();
        for (const fleetsim::Message& text : messages)
            rig_.server().send(text, true);
        // Until the server has the daemon's acknowledgement of every text and
        // every answer, each "received" (a text replacing the one of its id
        // drops none).
        awaitAll([&] { return acknowledgements() >= acknowledged + burst; }, "the burst's acknowledgements");
        awaitAll([this, workflows] {
            return rig_.server().messages(ids::TextMessageWorkflowMsg).size() >= workflows + burst;
        }, "the burst's workflow messages");
        const Nanoseconds total = Clock::now() - start;
        const bench_process::ProcessStats after = bench_process::readStats(daemonPid_);
        // The figures that follow need a quiet daemon. The UI's events are
        // past once the answer to a request, queued behind them, has arrived.
        const auto& toUi = rig_.navigationUi().received();
        const size_t features = countOf(toUi, ui::featuresInfo);
        rig_.sendToUi(uiAction(ui::requestFeaturesInfo, 4712));
        awaitAll([&toUi, features] { return countOf(toUi, ui::featuresInfo) > features; }, "the UI's events");
        settle();
        const double seconds = std::chrono::duration<double>(total).count();
        const Nanoseconds baseline = writeOnceAndSync(bytes);
        row("burst: 1000 acknowledged server messages", timeText(total), formatted("%.0f msg/s", burst / seconds),
            "the burst's " + std::to_string(bytes) + " bytes written once and fsynced", timeText(baseline), "-",
            ratioText(static_cast<double>(total.count()), static_cast<double>(baseline.count())),
            std::to_string(saves.count("database")) + " saves of the database, " +
                std::to_string(saves.count("message-queue")) +
                " of the message queue (files renamed into place, seen through inotify): one per loop pass that "
                "read messages or found the window of 32 full of acknowledged answers the file still held, not one "
                "per message; timed until the server had every answer; the write calls (/proc/<pid>/io) also carry "
                "the acknowledgements, a workflow message per text to the server and two events per text to the UI",
            std::to_string(after.writeCalls - before.writeCalls) + " / 1",
            std::to_string(after.writtenBytes - before.writtenBytes) + " / " + std::to_string(bytes));
    }

    void referenceSaves()
    {
        constexpr uint32_t reports = 1000;
        const bench_process::ReferenceSaves saves = bench_process::measureReferenceSaves(rig_, reports);
        row("saves per 1000 acknowledged reports", std::to_string(saves.databaseSaves) + " saves", "-",
            "one save per message", std::to_string(reports) + " saves", "-",
            formatted("%.3fx", static_cast<double>(saves.databaseSaves) / reports),
            bench_process::referenceSavesReason(saves));
    }

    void burstToReadingUi()
    {
        constexpr uint32_t burst = 5000;
        const bench_process::ReadingUiBurst measured = bench_process::measureReadingUiBurst(rig_, burst, 3000);
        const auto perSecond = [](size_t count, Nanoseconds time) {
            return static_cast<double>(count) / std::chrono::duration<double>(time).count();
        };
        row("burst: 5000 texts to a reading UI", timeText(measured.toUi),
            formatted("%.0f events/s", perSecond(measured.textEvents, measured.toUi)),
            "5000 echo requests, every answer at the server (UI link unused)", timeText(measured.echoes),
            formatted("%.0f msg/s", perSecond(burst, measured.echoes)),
            ratioText(static_cast<double>(measured.toUi.count()), static_cast<double>(measured.echoes.count())),
            std::to_string(measured.catchUps) + " catch-ups seen, " + std::to_string(measured.textEvents) +
                " TextMessageReceivedEvents; the server's link is read at the UI's pace while the UI's queue is "
                "long, the UI gateway writes up to 64 messages a pass; the texts are saved once a pass, the "
                "echoes' answers once a pass while they wait behind others");
        row("burst: 5000 echo requests, answers stored while they wait", timeText(measured.echoes),
            formatted("%.0f msg/s", perSecond(burst, measured.echoes)),
            "5000 echo answers from the server, nothing answered or stored", timeText(measured.echoAnswers),
            formatted("%.0f msg/s", perSecond(burst, measured.echoAnswers)),
            ratioText(static_cast<double>(measured.echoes.count()), static_cast<double>(measured.echoAnswers.count())),
            std::to_string(measured.echoSaves) +
                " saves of both files: an answer not written right behind its request's acknowledgement is "
                "stored first, once a pass for all the pass's answers");
        settle();
    }

    // Lets whatever the daemon still sends arrive, so that the next sample
    // starts from a quiet daemon.
    void settle() { rig_.pumpAll(milliseconds(30)); }

    // Pumps every peer in 1 ms slices until the condition holds.
    void awaitAll(const std::function<bool()>& condition, const char* what)
    {
        await([this] { rig_.pumpAll(milliseconds(0)); }, condition, what);
    }

    // The server link goes down and stays down; the daemon keeps taking the
    // driver's text messages and queues them up to the gateway's limit.
    void fillSendQueue()
    {
        const auto& toUi = rig_.navigationUi().received();
        const size_t states = countOf(toUi, ui::connectionState);
        rig_.server().refuseConnections(true);
        rig_.server().dropConnection();
        awaitAll([&toUi, states] { return countOf(toUi, ui::connectionState) > states; }, "the lost link");
        const size_t acknowledged = countOf(toUi, ui::acknowledge);
        for (uint32_t id = 1; id <= textMessagesOffline; ++id) {
            rig_.sendToUi(
                uiAction(ui::sendTextMessage, 1000 + id).setStr("Text", "Offline text " + std::to_string(id)));
            // Waiting for the acknowledgements on the way keeps both sides'
            // buffers small: each text is saved before it is acknowledged.
            if (id % 16 == 0)
                awaitAll([&toUi, acknowledged, id] { return countOf(toUi, ui::acknowledge) >= acknowledged + id; },
                         "the acknowledgements on the way");
        }
        awaitAll([&toUi, acknowledged] { return countOf(toUi, ui::acknowledge) >= acknowledged + textMessagesOffline; },
                 "the acknowledgements of the text messages");
    }

    struct Delivery {
        size_t texts = 0;
        size_t logins = 0;
    };
    // The server listens again and the gateway's retry delay is skipped
    // through the clock; what then reaches the server: the queued text
    // messages and the new link's LoginMsg, which is sent while they still
    // wait and is queued behind them all the same.
    Delivery restoreServerLink()
    {
        const size_t logins = rig_.server().messages(ids::LoginMsg).size();
        const size_t texts = rig_.server().messages(ids::DVTextMessageMsg).size();
        rig_.server().refuseConnections(false);
        rig_.daemon().advanceClock(longestReconnectDelayMs);
        rig_.expectServerMessages(ids::DVTextMessageMsg, texts + sendQueueLimit);
        // More than the limit would arrive now.
        settle();
        return Delivery{rig_.server().messages(ids::DVTextMessageMsg).size() - texts,
                        rig_.server().messages(ids::LoginMsg).size() - logins};
    }

    void footprint(const bench_process::ProcessStats& loggedIn)
    {
        const bench_process::ProcessStats inbox = bench_process::readStats(daemonPid_);
        fillSendQueue();
        const bench_process::ProcessStats full = bench_process::readStats(daemonPid_);
        const Delivery delivered = restoreServerLink();
        const auto kib = [](uint64_t value) { return std::to_string(value) + " KiB"; };
        const std::string held = "24 orders + 25 text messages held, " + std::to_string(textMessagesOffline) +
                                 " text messages sent with the server link down, " + std::to_string(delivered.texts) +
                                 " queued (the server had them once the link was back, with " +
                                 std::to_string(delivered.logins) + " LoginMsg)";
        row("footprint: VmRSS, full inbox + send queue", kib(full.rssKiB), "-", "VmRSS just logged in",
            kib(loggedIn.rssKiB), "-",
            ratioText(static_cast<double>(full.rssKiB), static_cast<double>(loggedIn.rssKiB)),
            held + "; full inbox alone " + kib(inbox.rssKiB));
        row("footprint: VmHWM, full inbox + send queue", kib(full.peakRssKiB), "-", "VmHWM just logged in",
            kib(loggedIn.peakRssKiB), "-",
            ratioText(static_cast<double>(full.peakRssKiB), static_cast<double>(loggedIn.peakRssKiB)),
            "peak resident memory, heap included; full inbox alone " + kib(inbox.peakRssKiB));
    }

    struct SaveCost {
        uint64_t switches = 0;
        uint64_t cpuNs = 0;
    };
    // A change the daemon saves with its timer (the power going off, which
    // nobody acknowledges), then its save on its own: the clock skips the
    // save delay, and the save is done when the queue file, written last, is
    // new.
    SaveCost measureSave()
    {
        rig_.sendToUi(daemon_e2e::powerEvent(false));
        settle();
        const auto written = [this] {
            struct stat status {};
            ::stat(rig_.folder().messageQueue().c_str(), &status);
            return std::make_pair(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
        };
        const auto before = written();
        const bench_process::ProcessStats start = bench_process::readStats(daemonPid_);
        rig_.daemon().advanceClock(saveDelayMs);
        awaitAll([&] { return written() != before; }, "the save");
        settle();
        const bench_process::ProcessStats end = bench_process::readStats(daemonPid_);
        return SaveCost{end.voluntarySwitches - start.voluntarySwitches, end.cpuNs - start.cpuNs};
    }

    void idle()
    {
        // Without a change nothing is saved; a save that fell into the
        // window would count the sleeps of its fsync calls among the
        // wake-ups, so it is measured on its own before.
        const SaveCost save = measureSave();
        rig_.pumpAll(milliseconds(500));
        const bench_process::ProcessStats before = bench_process::readStats(daemonPid_);
        const size_t sentBefore = messagesSeenByPeers();
        // The peers stay idle as well: only the daemon's own timers and the
        // loop's bound may wake it.
        const auto end = Clock::now() + idleWindow;
        while (Clock::now() < end)
            rig_.pumpAll(milliseconds(300));
        const bench_process::ProcessStats after = bench_process::readStats(daemonPid_);
        const size_t sent = messagesSeenByPeers() - sentBefore;
        const bench_process::IdleWaiter waiter = bench_process::idleWaiter(loopBound, idleWindow);

        const double scale = 60000.0 / static_cast<double>(idleWindow.count());
        const uint64_t cpu = after.cpuNs - before.cpuNs;
        const uint64_t wakeUps = after.voluntarySwitches - before.voluntarySwitches;
        const auto perMinute = [scale](uint64_t value) { return static_cast<double>(value) * scale; };
        const auto perWakeUp = [](uint64_t ns, uint64_t wakeUps) {
            return Nanoseconds(wakeUps ? static_cast<int64_t>(ns / wakeUps) : 0);
        };
        // Voluntary context switches count every sleep of the daemon, not
        // only its pselect waits.
        const std::string windowNote =
            "measured over " + std::to_string(idleWindow.count() / 1000) + " s, scaled to 60 s; wake-ups are " +
            "voluntary switches: " + std::to_string(60000 / loopBound.count()) + " at the 3 s bound, " +
            std::to_string(sent) + " messages to the peers in the window; a save (10 s after a change, " +
            "measured on its own) adds " + std::to_string(save.switches) + " (its fsync calls sleep) and " +
            timeText(Nanoseconds(static_cast<int64_t>(save.cpuNs))) + " CPU; CPU per wake-up " +
            timeText(perWakeUp(cpu, wakeUps)) + " against " + timeText(perWakeUp(waiter.cpuNs, waiter.wakeUps)) +
            ": the loop's own work is a few us (event-loop pass), the rest the kernel's waking of the process";
        row("idle CPU per 60 s, connected", timeText(Nanoseconds(static_cast<int64_t>(perMinute(cpu)))),
            formatted("%.0f wake-ups", perMinute(wakeUps)), "process waiting in pselect, 3 s bound",
            timeText(Nanoseconds(static_cast<int64_t>(perMinute(waiter.cpuNs)))),
            formatted("%.0f wake-ups", perMinute(waiter.wakeUps)),
            ratioText(static_cast<double>(cpu), static_cast<double>(waiter.cpuNs)), windowNote);
    }

    StartUpRig rig_;
    Nanoseconds roundTrip_{};
    Nanoseconds connect_{};
    Nanoseconds launch_{};
    pid_t daemonPid_ = 0;
};

// The backlog rows: each 20x case beside its 1x case, the ratio of bytes
// written per answer; each 1x case beside the target of one save per 16
// answers.
void backlogRows(const std::string& daemonPath)
{
    const std::vector<bench_process::BacklogCost> costs = bench_process::backlogCosts(daemonPath);
    const auto perAnswer = [](const bench_process::BacklogCost& c, double value) { return value / c.answers; };
    for (size_t i = 0; i < costs.size(); ++i) {
        const bench_process::BacklogCost& c = costs[i];
        const double bytesPerAnswer = perAnswer(c, static_cast<double>(c.bytesWritten));
        const std::string savesText = formatted("1 save per %.1f answers", c.answers / std::max(1.0, double(c.queueSaves)));
        const std::string detail = std::to_string(c.answers) + " answers" + (c.inOrder ? ", once, in order" : ", NOT in order") +
                                   "; " + std::to_string(c.queueSaves) + " saves of the queue file, " +
                                   std::to_string(c.fileSaves - c.queueSaves) + " of the database; peak memory +" +
                                   std::to_string(c.peakGrowthKiB) + " KiB; largest queue file " +
                                   std::to_string(c.largestQueueFile) + " bytes; " + std::to_string(c.links) +
                                   (c.links == 1 ? " link" : " links");
        const bool twentyfold = i % 2 == 1;
        if (twentyfold) {
            const bench_process::BacklogCost& one = costs[i - 1];
            const double oneBytes = perAnswer(one, static_cast<double>(one.bytesWritten));
            row("backlog: " + c.name, formatted("%.1f s", c.seconds), savesText, "the same at 1x (" + one.name + ")",
                formatted("%.1f s", one.seconds), formatted("%.0f B/answer", oneBytes),
                ratioText(bytesPerAnswer, oneBytes), "bytes per answer at 20x against 1x; " + detail,
                std::to_string(c.fileSaves), formatted("%.0f B/answer", bytesPerAnswer));
        } else {
            row("backlog: " + c.name, formatted("%.1f s", c.seconds), savesText, "target: 1 save per 16 answers", "-",
                "-", ratioText(16.0 * c.queueSaves, c.answers), "saves per answer against the target; " + detail,
                std::to_string(c.fileSaves), formatted("%.0f B/answer", bytesPerAnswer));
        }
    }
}

// The working hour of this daemon beside that of the baseline daemon, when
// one is given: saves and bytes written per hour.
void workingHourRows(const std::string& daemonPath, const char* baselinePath)
{
    const bench_process::WorkingHour hour = bench_process::workingHour(daemonPath);
    const bool compared = baselinePath != nullptr;
    const bench_process::WorkingHour base = compared ? bench_process::workingHour(baselinePath) : bench_process::WorkingHour();
    const auto baseText = [&](const std::string& text) { return compared ? text : std::string("-"); };
    const auto baseNote = [&](const std::string& text) { return compared ? text : std::string(); };
    const std::string baseName = compared ? std::string("the same hour, daemon ") + baselinePath : "no baseline daemon given";
    const std::string work = std::to_string(hour.positions) + " positions, " + std::to_string(hour.orders) +
                             " orders and " + std::to_string(hour.texts) + " texts, each worked by the driver: " +
                             std::to_string(hour.refused) + " actions refused" +
                             baseNote(" (the baseline " + std::to_string(base.refused) + ")");
    const auto saves = [](const bench_process::WorkingHour& h) {
        return std::to_string(h.queueSaves) + " of the queue file, " + std::to_string(h.fileSaves - h.queueSaves) +
               " of the database";
    };
    row("working hour: saves", formatted("%.1f s", hour.seconds), std::to_string(hour.fileSaves) + " saves/h", baseName,
        baseText(formatted("%.1f s", base.seconds)), baseText(std::to_string(base.fileSaves) + " saves/h"),
        ratioText(hour.fileSaves, base.fileSaves),
        work + "; " + saves(hour) + baseNote(" (the baseline " + saves(base) + ")"));
    row("working hour: bytes written", formatted("%.1f s", hour.seconds),
        std::to_string(hour.bytesWritten) + " B/h", baseName, baseText(formatted("%.1f s", base.seconds)),
        baseText(std::to_string(base.bytesWritten) + " B/h"),
        ratioText(static_cast<double>(hour.bytesWritten), static_cast<double>(base.bytesWritten)),
        "the daemon's wchar over the hour: its files and its sockets");
    const auto device = [](const bench_process::WorkingHour& h) {
        return h.deviceBytes ? std::to_string(*h.deviceBytes) + " B/h" : std::string("-");
    };
    row("working hour: device bytes", formatted("%.1f s", hour.seconds), device(hour), baseName,
        baseText(formatted("%.1f s", base.seconds)), baseText(device(base)),
        hour.deviceBytes && base.deviceBytes
            ? ratioText(static_cast<double>(*hour.deviceBytes), static_cast<double>(*base.deviceBytes))
            : std::string("-"),
        "written by the block device under the work folder over the hour, its file system's journal and "
        "metadata included (scripts/bench-device-bytes: on ext4); - on a folder of no block device");
}

} // namespace

// With --working-hour [baseline daemon], only the working hour's rows.
// With --backlog [daemon], only the backlog rows, of that daemon (for a
// build to compare with).
int main(int argc, char** argv)
{
    try {
        if (argc >= 2 && std::string(argv[1]) == "--working-hour") {
            workingHourRows(QRVD_BENCH_DAEMON, argc >= 3 ? argv[2] : nullptr);
            return 0;
        }
        if (argc >= 2 && std::string(argv[1]) == "--backlog") {
            backlogRows(argc >= 3 ? argv[2] : QRVD_BENCH_DAEMON);
            return 0;
        }
        ProcessFigures(QRVD_BENCH_DAEMON).run();
        for (const bench_process::SizeFigure& f : bench_process::inFlightBound(QRVD_BENCH_DAEMON))
            row(f.figure, std::to_string(f.value) + " " + f.unit, "-", f.baseline,
                std::to_string(f.baseValue) + " " + f.unit, "-",
                ratioText(static_cast<double>(f.value), static_cast<double>(f.baseValue)), f.reason);
        backlogRows(QRVD_BENCH_DAEMON);
        workingHourRows(QRVD_BENCH_DAEMON, std::getenv("QRVD_BENCH_BASELINE_DAEMON"));
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "qrvd_bench_process: " << failure.what() << "\n";
        return 1;
    }
}
