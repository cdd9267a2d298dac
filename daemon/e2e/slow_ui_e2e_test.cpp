// A navigation UI that takes one message every 1.9 s while the server always
// has more to write. Its queue grows until the daemon gives it time and stops
// reading the server's link; once that spell is over, the UI never catches
// up, and the link must never again be left unread for longer than a UI is
// given to take a message: 2 s.
//
// The UI's pace and the link's gaps are taken on the daemon's clock. The test
// moves that clock a slice (an eighth of the UI's period) at a time, and only
// once the daemon has read the link since the last slice (an acknowledgement
// of the daemon arrived): a gap of a daemon that reads holds at most one slice
// and what its read took, on a fast machine as on a loaded one or under the
// emulator, while a held link sends no acknowledgement at all. While the link
// is held, the daemon's clock runs with the wall clock and the UI still takes
// a message every 1.9 s of it, so that the daemon sees a slow UI rather than a
// stalled one: a hold for a slow UI lasts its full 10 s.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string deviceId = "QRV-7008";

// The UI's pace, a little shorter than the daemon waits for it to take a message.
constexpr uint64_t uiPeriodMs = 1900;
// The slice the test moves the daemon's clock by: a gap of a link that is
// read holds one and the time the daemon took to read, which on a loaded
// machine may come near a second.
constexpr uint64_t sliceMs = uiPeriodMs / 8;
// Texts the server has written and the daemon not yet acknowledged: always
// more than one read of the daemon takes in, and few enough that the server's
// acknowledgements of the daemon's answers, which queue behind them, come soon.
constexpr uint32_t serverBacklog = 500;
// Messages the UI takes after the first spell, enough for several spells of
// a daemon that holds the link again as soon as the UI's queue is short.
constexpr int takesAfterSpell = 16;
// The UI's queue reaches half its bound long before this many takes.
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
    uint64_t sinceTake() const { return daemonMs(Clock::now()) - lastTake_; }

    // The server's next text; references stay within what the daemon keeps
    // and never repeat among its last ones.
    void sendText()
    {
        ++sent_;
        reference_ = reference_ % 30000 + 1;
        rig.server().send(serverText(sent_ % 20 + 1, "slow " + std::to_string(sent_)).setReference(reference_),
                          true);
    }

    // Takes in what the daemon's acknowledgements, from the scanned one on,
    // tell: how much the daemon took in, and the gaps between its reads.
    void recordAcknowledgements()
    {
        const std::vector<fleetsim::ReceivedPdu>& received = rig.server().received();
        for (; scanned_ < received.size(); ++scanned_) {
            const fleetsim::ReceivedPdu& pdu = received[scanned_];
            if (!pdu.pdu || pdu.pdu->type != fleetsim::PduType::Ack)
                continue;
            acknowledged_ += pdu.pdu->ackCount;
            // Received after every advance so far: the daemon's clock now.
            const uint64_t at = daemonMs(pdu.at);
            if (lastAck_) {
                gaps_.push_back(at - *lastAck_);
                if (!firstSpell_ && gaps_.back() > uiTakeWaitMs)
                    firstSpell_ = gaps_.size() - 1;
            }
            lastAck_ = at;
            lastAckAt_ = pdu.at;
            readSinceSlice_ = true;
        }
    }

    // The UI takes one message, if one waits, every uiPeriodMs.
    void takeWhenDue()
    {
        if (sinceTake() < uiPeriodMs)
            return;
        rig.navigationUi().takeOne(std::chrono::milliseconds(0));
        lastTake_ = daemonMs(Clock::now());
        ++takes_;
        takesAfterSpell_ += firstSpell_ ? 1 : 0;
    }

    // A slice once the daemon read since the last one, never past the UI's
    // next take: the UI never lets the daemon wait for it 2 s.
    void advanceWhenRead()
    {
        const uint64_t untilTake = uiPeriodMs - std::min(uiPeriodMs, sinceTake());
        if (!readSinceSlice_ || untilTake == 0)
            return;
        readSinceSlice_ = false;
        const uint64_t ms = std::min(sliceMs, untilTake);
        rig.daemon().advanceClock(ms);
        advancedMs_ += ms;
    }

    StartUpRig rig{daemon_harness::programUnderTest()};
    Clock::time_point start_ = Clock::now();
    uint64_t advancedMs_ = 0;
    uint32_t sent_ = 0;
    uint32_t reference_ = 1;
    size_t scanned_ = 0;
    uint32_t acknowledged_ = 0;
    std::optional<uint64_t> lastAck_;
    Clock::time_point lastAckAt_ = Clock::now();
    bool readSinceSlice_ = false;
    // Between the daemon's acknowledgements, and the index of the first
    // longer than uiTakeWaitMs: the first spell.
    std::vector<uint64_t> gaps_;
    std::optional<size_t> firstSpell_;
    uint64_t lastTake_ = 0;
    int takes_ = 0;
    int takesAfterSpell_ = 0;
};

TEST_F(SlowUiTest, AfterOneSpellTheServersLinkIsNeverLeftUnreadForLongerThanTheUiIsGiven)
{
    rig.start(deviceId);
    rig.startUp();
    scanned_ = rig.server().received().size();
    lastTake_ = daemonMs(Clock::now());
    lastAckAt_ = Clock::now();
    while (takesAfterSpell_ < takesAfterSpell) {
        ASSERT_TRUE(firstSpell_ || takes_ < takesBeforeSpell) << "the daemon never held the link for the UI";
        while (sent_ - acknowledged_ < serverBacklog)
            sendText();
        rig.server().pump(static_cast<int>(std::min<uint64_t>(uiPeriodMs - std::min(uiPeriodMs, sinceTake()), 10)));
        recordAcknowledgements();
        ASSERT_LT(Clock::now() - lastAckAt_, silenceLimit) << "the daemon stopped reading the server's link";
        takeWhenDue();
        advanceWhenRead();
    }

    const auto afterSpell = gaps_.begin() + static_cast<std::ptrdiff_t>(*firstSpell_) + 1;
    std::vector<uint64_t> spells;
    std::copy_if(afterSpell, gaps_.end(), std::back_inserter(spells), [](uint64_t gap) { return gap > uiTakeWaitMs; });
    EXPECT_TRUE(spells.empty()) << spells.size() << " more spells after the first of " << gaps_[*firstSpell_]
                                << " ms, the first of them " << (spells.empty() ? 0 : spells.front()) << " ms";
    RecordProperty("first_spell_ms", std::to_string(gaps_[*firstSpell_]));
    RecordProperty("longest_gap_after_ms",
                   std::to_string(afterSpell == gaps_.end() ? 0 : *std::max_element(afterSpell, gaps_.end())));
}

} // namespace
} // namespace daemon_e2e
