// A server that writes more than the daemon handles at once, and its
// acknowledgements of the daemon's answers behind all of it, as a server
// that acknowledges as it reads does. The daemon reads on whatever it holds:
// the acknowledgements arrive, the answers drain and every unit is handled
// once, with no wait for the acknowledgement time-out. What the daemon
// could not hold it leaves unacknowledged and ends the link once the rest is
// acknowledged; the server sends those units again on the next link.

#include "testing/daemon_rig/process_memory.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"
#include "testing/fleet_sim/pdu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;

// Time enough for the armhf build under the emulator.
constexpr std::chrono::minutes burstTimeout{4};
// What held data units may take above the daemon's size at the login,
// beside what waits to be written.
constexpr uint64_t peakGrowthLimitKb = 16 * 1024;
// How long the test waits for a new link before it moves the daemon's clock
// past the retry delay once more.
constexpr std::chrono::milliseconds retryPatience{500};

class AcknowledgementsBehindDataTest : public ::testing::Test {
protected:
    // One acknowledged frame for the message under the next reference.
    fleetsim::Bytes unit(fleetsim::Message message)
    {
        return fleetsim::frame(fleetsim::dataPdu(fleetsim::encode(message.setReference(++reference_)), true));
    }

    // Sends the frames in one write and, on every new link, those the daemon
    // has not acknowledged, as a server keeps what is unacknowledged; the
    // server acknowledges the daemon's answers as it reads them. Pumps until
    // every frame is acknowledged and the answers are in; the links it took.
    uint32_t deliver(const std::vector<fleetsim::Bytes>& frames, const std::function<bool()>& answered)
    {
        fleetsim::FleetServer& server = rig.server();
        const uint32_t acknowledgedBefore = server.acknowledgedByDevice();
        const uint32_t firstLink = server.connections();
        uint32_t linkServed = 0;
        uint32_t linkLost = firstLink;
        auto lastAdvance = std::chrono::steady_clock::now();
        const bool done = rig.pumpUntil([&] {
            const uint32_t acknowledged = server.acknowledgedByDevice() - acknowledgedBefore;
            if (server.connected() && linkServed != server.connections() &&
                (server.connections() == firstLink || server.loginReceived())) {
                linkServed = server.connections();
                fleetsim::Bytes bytes;
                for (size_t f = acknowledged; f < frames.size(); ++f)
                    bytes.insert(bytes.end(), frames[f].begin(), frames[f].end());
                if (!bytes.empty())
                    server.sendRaw(bytes);
            }
            // The daemon's retry delay passes at once. The server sees the
            // link end before the daemon starts its delay, so the clock moves
            // on again while no new link comes.
            const auto now = std::chrono::steady_clock::now();
            if (!server.connected() && (linkLost != server.connections() || now - lastAdvance > retryPatience)) {
                linkLost = server.connections();
                lastAdvance = now;
                rig.daemon().advanceClock(longestReconnectDelayMs);
                clockAdvancedMs_ += longestReconnectDelayMs;
            }
            return acknowledged >= frames.size() && answered();
        }, burstTimeout);
        EXPECT_TRUE(done) << server.acknowledgedByDevice() - acknowledgedBefore << " of " << frames.size()
                          << " units acknowledged";
        return server.connections() - firstLink + 1;
    }

    void startUp()
    {
        rig.start("QRV-7310");
        rig.startUp();
        residentBefore_ = peakResidentKb(rig.daemon().pid());
        ASSERT_GT(residentBefore_, 0u);
    }

    uint64_t peakGrowthKb() { return peakResidentKb(rig.daemon().pid()) - residentBefore_; }

    NoAllocatorQuarantine noQuarantine;
    StartUpRig rig{daemon_harness::programUnderTest()};
    uint32_t reference_ = 1; // the activation took 1
    uint64_t residentBefore_ = 0;
    // How far deliver moved the daemon's clock.
    uint64_t clockAdvancedMs_ = 0;
};

// Text messages enough for their answers to fill what may wait, then tiny
// units by the ten thousand: they are held, each at what it takes, and the
// acknowledgements behind them are read on the first link. Counted at 64
// bytes each, the units filled the hold long before its end, reading
// stopped and every link ended by the acknowledgement time-out.
TEST_F(AcknowledgementsBehindDataTest, TinyUnitsBehindABacklogAreHandledOnOneLink)
{
    constexpr uint32_t texts = 300;
    constexpr uint32_t tinyUnits = 100000;
    startUp();
    std::vector<fleetsim::Bytes> frames;
    for (uint32_t id = 1; id <= texts; ++id)
        frames.push_back(unit(serverText(id, "burst " + std::to_string(id))));
    // Ten bytes on the wire: an echo's answer, which the daemon takes in
    // without answering.
    fleetsim::Message echoAnswer(ids::EchoResponse);
    echoAnswer.set(1, fleetsim::Node::integer(1));
    const fleetsim::Bytes tiny = fleetsim::frame(fleetsim::dataPdu(fleetsim::encode(echoAnswer), true));
    ASSERT_LE(tiny.size(), 10u);
    frames.insert(frames.end(), tinyUnits, tiny);

    const std::vector<WorkflowAnswer> expected = inboxBurstAnswers(texts, false);
    const uint32_t links = deliver(frames, [&] {
        return workflowAnswers(rig.server().messages(), false).size() >= expected.size();
    });
    EXPECT_TRUE(workflowAnswers(rig.server().messages(), false) == expected) << "every answer once, in order";
    EXPECT_EQ(rig.server().acknowledgedByDevice(), 1 + frames.size()) << "each unit acknowledged once";
    EXPECT_TRUE(rig.server().messages(ids::ErrorMsg).empty()) << "the tiny units were taken in as they are";
    EXPECT_EQ(links, 1u) << "no time-out, no link ended";
    EXPECT_EQ(0u, rig.server().copiesTakenAsNew());
    RecordProperty("peak_resident_growth_kb", std::to_string(peakGrowthKb()));
    EXPECT_LT(peakGrowthKb(), peakGrowthLimitKb);
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());
}

// Large texts, more of them than the hold takes: the daemon keeps what fits,
// refuses the rest unacknowledged, and ends the link once the kept ones are
// acknowledged; the server sends the rest again on the next link. Without
// the refusal the daemon stopped reading once the hold was full, and each
// link ended by the acknowledgement time-out.
TEST_F(AcknowledgementsBehindDataTest, LargeTextsBeyondTheHoldAreHandledOnceOverAFewLinks)
{
    constexpr uint32_t texts = 1200;
    startUp();
    std::vector<fleetsim::Bytes> frames;
    for (uint32_t id = 1; id <= texts; ++id) {
        std::string text = "text " + std::to_string(id) + " ";
        text.resize(8000, 'x');
        frames.push_back(unit(serverText(id, text)));
    }
    const std::vector<WorkflowAnswer> expected = inboxBurstAnswers(texts, false);
    const auto started = std::chrono::steady_clock::now();
    const uint32_t links = deliver(frames, [&] {
        return workflowAnswers(takenAsNew(rig.server().messages()), false).size() >= expected.size();
    });
    RecordProperty("burst_seconds",
                   std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));
    RecordProperty("links", std::to_string(links));
    RecordProperty("daemon_clock_advanced_s", std::to_string(clockAdvancedMs_ / 1000));
    EXPECT_TRUE(workflowAnswers(takenAsNew(rig.server().messages()), false) == expected)
        << "every answer once, in order";
    EXPECT_EQ(rig.server().acknowledgedByDevice(), 1 + frames.size()) << "each unit acknowledged once";
    // 9.6 MB do not fit the hold, but toward a server that has acknowledged
    // nothing since, the burst's answers fit their room: the daemon may
    // handle the texts as it reads them, on one link.
    EXPECT_LE(links, 3u);
    EXPECT_EQ(0u, rig.server().copiesTakenAsNew());
    RecordProperty("peak_resident_growth_kb", std::to_string(peakGrowthKb()));
    EXPECT_LT(peakGrowthKb(), peakGrowthLimitKb);
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());
}

} // namespace
} // namespace daemon_e2e
