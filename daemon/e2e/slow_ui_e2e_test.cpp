// A navigation UI that takes one message every 1.9 s while the server always
// has more to write. Its queue grows until the daemon gives it time and stops
// reading the server's link; once that spell is over, the UI never catches
// up, and the link must never again be left unread for longer than a UI is
// given to take a message: 2 s.
//
// The UI's pace and the gaps are measured on the daemon's clock. The test
// moves that clock a slice at a time, and only after the daemon has read the
// link since the last slice (an acknowledgement from the daemon arrived), so
// that a gap on a fast machine and on a loaded one holds the same slices.
// Only while the link is held does the daemon's clock run with the wall
// clock; then the UI still takes a message every 1.9 s of it, so that the
// daemon sees the UI it was built for.

#include "daemon/e2e/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string deviceId = "QRV-7008";

// The UI's pace, and how long the daemon gives a UI to take a message.
constexpr uint64_t uiPeriodMs = 1900;
constexpr uint64_t givenTimeMs = 2000;
// The slice the test moves the daemon's clock by: a gap of the link holds
// one and what the daemon took to read.
constexpr uint64_t sliceMs = uiPeriodMs / 4;
// Texts the server has written and the daemon not yet acknowledged.
constexpr uint32_t serverBacklog = 2000;
// Messages the UI takes after the first spell, enough for several spells of
// a daemon that holds the link again as soon as the UI's queue is short.
constexpr int takesAfterSpell = 24;
// Takes before the first spell: the UI's queue reaches half its bound long
// before.
constexpr int takesBeforeSpell = 40;
// The daemon stopped reading for good.
constexpr std::chrono::seconds silenceLimit{60};

class SlowUiTest : public ::testing::Test {
protected:
    // The daemon's clock as far as this test moves it, in ms since the start.
    uint64_t daemonMs(Clock::time_point at) const
    {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count())
               + advancedMs_;
    }
    void advance(uint64_t ms)
    {
        rig.daemon().advanceClock(ms);
        advancedMs_ += ms;
    }
    // The server's next text; references stay within what the daemon keeps
    // and never repeat among its last ones.
    void sendText()
    {
        ++sent_;
        reference_ = reference_ % 30000 + 1;
        rig.server().send(serverText(sent_ % 20 + 1, "slow " + std::to_string(sent_)).setReference(reference_),
                          true);
    }

    StartUpRig rig{daemon_harness::programUnderTest()};
    Clock::time_point start_ = Clock::now();
    uint64_t advancedMs_ = 0;
    uint32_t sent_ = 0;
    uint32_t reference_ = 1;
};

TEST_F(SlowUiTest, AfterOneSpellTheServersLinkIsNeverLeftUnreadForLongerThanTheUiIsGiven)
{
    rig.start(deviceId);
    rig.startUp();
    fleetsim::FleetServer& server = rig.server();
    local_peers::SimulatedUi& navigationUi = rig.navigationUi();
    const std::vector<fleetsim::ReceivedPdu>& received = server.received();

    size_t scanned = received.size();
    uint32_t acknowledged = 0;
    std::vector<uint64_t> gaps; // between the daemon's acknowledgements
    std::optional<uint64_t> lastAck;
    Clock::time_point lastAckAt = Clock::now();
    bool readSinceSlice = false;
    uint64_t lastTake = daemonMs(Clock::now());
    std::optional<size_t> firstSpell; // its index in gaps
    int takes = 0;
    int takesAfter = 0;
    while (takesAfter < takesAfterSpell) {
        ASSERT_TRUE(firstSpell || takes < takesBeforeSpell) << "the daemon never held the link for the UI";
        while (sent_ - acknowledged < serverBacklog)
            sendText();
        const uint64_t now = daemonMs(Clock::now());
        const uint64_t untilTake = uiPeriodMs - std::min(uiPeriodMs, now - lastTake);
        server.pump(static_cast<int>(std::min<uint64_t>(untilTake, 10)));
        for (; scanned < received.size(); ++scanned) {
            const fleetsim::ReceivedPdu& pdu = received[scanned];
            if (!pdu.pdu || pdu.pdu->type != fleetsim::PduType::Ack)
                continue;
            acknowledged += pdu.pdu->ackCount;
            const uint64_t at = daemonMs(pdu.at);
            if (lastAck) {
                gaps.push_back(at - *lastAck);
                if (!firstSpell && gaps.back() > givenTimeMs)
                    firstSpell = gaps.size() - 1;
            }
            lastAck = at;
            lastAckAt = pdu.at;
            readSinceSlice = true;
        }
        ASSERT_LT(Clock::now() - lastAckAt, silenceLimit) << "the daemon stopped reading the server's link";

        if (daemonMs(Clock::now()) - lastTake >= uiPeriodMs) {
            navigationUi.takeOne(std::chrono::milliseconds(0));
            lastTake = daemonMs(Clock::now());
            ++takes;
            takesAfter += firstSpell ? 1 : 0;
        }
        // Not past the UI's next take: a UI that takes in time is not judged.
        const uint64_t untilNextTake = uiPeriodMs - std::min(uiPeriodMs, daemonMs(Clock::now()) - lastTake);
        if (readSinceSlice && untilNextTake > 0) {
            readSinceSlice = false;
            advance(std::min(sliceMs, untilNextTake));
        }
    }

    std::vector<uint64_t> longGaps;
    for (size_t i = *firstSpell + 1; i < gaps.size(); ++i)
        if (gaps[i] > givenTimeMs)
            longGaps.push_back(gaps[i]);
    EXPECT_TRUE(longGaps.empty()) << longGaps.size() << " more spells after the first one of " << gaps[*firstSpell]
                                  << " ms, the first of " << (longGaps.empty() ? 0 : longGaps.front()) << " ms, among "
                                  << gaps.size() << " gaps";
    const auto after = gaps.begin() + static_cast<std::ptrdiff_t>(*firstSpell) + 1;
    RecordProperty("first_spell_ms", std::to_string(gaps[*firstSpell]));
    RecordProperty("longest_gap_after_ms", std::to_string(after == gaps.end() ? 0 : *std::max_element(after, gaps.end())));
}

} // namespace
} // namespace daemon_e2e
