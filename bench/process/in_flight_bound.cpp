/*
 * Measures how far the daemon's peak memory and message-queue file grow when the driver sends 2000
 * texts to a server that acknowledges fewer than it is sent, against the same figures just after
 * login. SlowServer starts a daemon of its own and logs in, then records a forced save's file size
 * and the process stats. It then turns automatic acknowledgement off and sends texts through the
 * UI, waiting for answers every 50 texts and releasing acknowledgements every 250. awaitAnswers
 * scans the UI's received list incrementally, keeping its position and counts in members across
 * calls; answered_ and accepted_ are never reset, so each SlowServer runs once.
 */
#include "bench/process/in_flight_bound.h"

#include "bench/process/process_stats.h"
#include "testing/daemon_rig/peer_messages.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace bench_process {

namespace {

namespace ui = local_peers::ui;

constexpr uint32_t texts = 2000;
// The server acknowledges this many after every textsPerAcknowledgement:
// fewer than the driver sends, so that without a bound the daemon would
// hold more and more of them written and unacknowledged.
constexpr uint32_t acknowledgedAtOnce = 50;
constexpr uint32_t textsPerAcknowledgement = 250;
constexpr uint32_t textBytes = 200;

class SlowServer {
public:
    explicit SlowServer(const std::string& daemonPath) : rig_(daemon_harness::Program{daemonPath, {}}) {}

    std::vector<SizeFigure> run()
    {
        // Every text and acknowledgement below goes through this rig's daemon, which carries no
        // peak from any earlier figure.
        rig_.start("QRV-BENCH-2");
        rig_.startUp();
        pid_ = findByCommand(rig_.daemon().daemonPid(), "qrvd");
        const size_t fileLoggedIn = fileAfterSave();
        const ProcessStats loggedIn = readStats(pid_);

        // From here the server acknowledges only through the explicit acknowledge calls in the
        // loop.
        rig_.server().setAutoAcknowledge(false);
        // Starts the scan past everything received during login, so only answers to the texts
        // below are counted.
        scanned_ = rig_.navigationUi().received().size();
        for (uint32_t i = 1; i <= texts; ++i) {
            char number[32];
            // "%05u" gives an 18-character prefix such as "slow server 00042 ", which resize pads
            // with 182 dots to 200 bytes.
            std::snprintf(number, sizeof number, "slow server %05u ", i);
            std::string text = number;
            text.resize(textBytes, '.');
            rig_.sendToUi(daemon_e2e::uiAction(ui::sendTextMessage, i).setStr("Text", text));
            // Samples the server's owed count at least once per 50 texts.
            if (i % 50 == 0)
                awaitAnswers(i);
            // Fires at i = 250, 500, …, 2000: 8 calls of 50, so 400 acknowledgements in the whole
            // run.
            if (i % textsPerAcknowledgement == 0)
                rig_.server().acknowledge(acknowledgedAtOnce);
        }
        // Scans once more after the last acknowledge call, so answers and owed counts that follow
        // it are also taken.
        awaitAnswers(texts);
        const size_t fileSlow = fileAfterSave();
        const ProcessStats slow = readStats(pid_);
        const std::string held = std::to_string(texts) + " driver texts of " + std::to_string(textBytes) +
                                 " bytes, the server acknowledging " + std::to_string(acknowledgedAtOnce) +
                                 " after every " + std::to_string(textsPerAcknowledgement) + ": " +
                                 std::to_string(accepted_) + " accepted, " + std::to_string(texts - accepted_) +
                                 " refused, at most " + std::to_string(mostInFlight_) +
                                 " unacknowledged on the link, the rest waiting in the send queue";
        return {
            SizeFigure{"in-flight bound: VmHWM, slow server", slow.peakRssKiB, "VmHWM just logged in",
                       loggedIn.peakRssKiB, "KiB", held},
            SizeFigure{"in-flight bound: message-queue file, slow server", fileSlow,
                       "message-queue file just logged in", fileLoggedIn, "bytes",
                       "what every save rewrites: the messages in flight and those waiting, each list bounded"},
        };
    }

private:
    size_t fileAfterSave()
    {
        // Skipping the save delay on the daemon's clock triggers its timed save, and 300 ms of
        // pumping lets it finish. A missing file counts as 0 bytes.
        rig_.daemon().advanceClock(daemon_e2e::saveDelayMs);
        rig_.pumpAll(std::chrono::milliseconds(300));
        return rig_.folder().messageQueueBytes().value_or(std::vector<uint8_t>()).size();
    }

    // Pumps until the answer to action last has arrived, counting the texts
    // taken and the most the server had unacknowledged.
    void awaitAnswers(uint32_t last)
    {
        const bool answered = rig_.pumpUntil([&] {
            const std::vector<local_peers::PeerMessage>& received = rig_.navigationUi().received();
            for (; scanned_ < received.size(); ++scanned_) {
                // Only UI acknowledge messages carry answers; answered_ keeps the last ActionId
                // seen, so the wait ends once an answer to action last or later has arrived.
                if (!daemon_e2e::hasId(received[scanned_], ui::acknowledge))
                    continue;
                answered_ = static_cast<uint32_t>(daemon_e2e::number(received[scanned_], "ActionId"));
                // An Error value of 1 counts as a text accepted; any other value counts toward the
                // refused total that run reports.
                accepted_ += daemon_e2e::number(received[scanned_], "Error") == 1;
            }
            const uint32_t owed = rig_.server().acknowledgementsOwed();
            // Running maximum of the server's unacknowledged count across every poll of every
            // wait.
            mostInFlight_ = owed > mostInFlight_ ? owed : mostInFlight_;
            return answered_ >= last;
        });
        // A false result from pumpUntil means the answers never came, and the run stops with an
        // exception.
        if (!answered)
            throw std::runtime_error("timed out waiting for the answers to the driver's texts");
    }

    daemon_e2e::StartUpRig rig_;
    pid_t pid_ = 0;
    size_t scanned_ = 0;
    uint32_t answered_ = 0;
    uint32_t accepted_ = 0;
    uint32_t mostInFlight_ = 0;
};

} // namespace

std::vector<SizeFigure> inFlightBound(const std::string& daemonPath)
{
    return SlowServer(daemonPath).run();
}

} // namespace bench_process
