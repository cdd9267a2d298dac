// A navigation UI that reads all the time while the server sends a burst of
// text messages far larger than what the daemon holds for a UI. A UI that
// keeps reading must see every text, in the order sent, and never the
// catch-up that replaces what a UI that stopped reading has lost.

#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/clock_offset_file.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

const std::string deviceId = "QRV-7007";

// The messages that only a catch-up sends to a UI that is linked and logged
// in and does nothing.
const int8_t catchUpIds[] = {ui::connectionState, ui::activationState, ui::featuresInfo,     ui::privacyState,
                             ui::workingTimeState, ui::logbookState,   ui::statusListUpdated, ui::requestPowerState,
                             ui::requestDockingState, ui::inboxInfo,    ui::textMessageInfo,  ui::orderInfo};

class ReadingUiTest : public ::testing::Test {
protected:
    // The UI takes every message as soon as the library has it; the server
    // reads what the daemon sends it on the way.
    bool readUntil(const std::function<bool()>& condition, std::chrono::seconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            rig.navigationUi().pump(std::chrono::milliseconds(1));
            rig.server().pump(0);
        }
        return true;
    }

    StartUpRig rig{daemon_harness::programUnderTest()};
    uint32_t reference = 1;
};

// Holds the daemon's clocks while it lives. A UI that reads all the time
// still takes a burst at the pace of the machine; on a slow one that could
// outlast the time the daemon gives a UI to catch up, and the daemon would
// rightly take it for slow. Held, the daemon's time does not pass, so the
// UI keeps up in the daemon's eyes however slow the machine is.
class HeldClocks {
public:
    explicit HeldClocks(daemon_harness::ClockOffsetFile& clock) : clock_(clock) { clock_.hold(true); }
    ~HeldClocks() { clock_.hold(false); }
    HeldClocks(const HeldClocks&) = delete;
    HeldClocks& operator=(const HeldClocks&) = delete;

private:
    daemon_harness::ClockOffsetFile& clock_;
};

TEST_F(ReadingUiTest, EveryTextOfABurstReachesAUiThatReadsInOrderWithoutACatchUp)
{
    rig.start(deviceId);
    rig.startUp();
    // What the start-up sent the UI is in once an order sent after it is.
    rig.server().send(serverOrder(1, false).setReference(++reference), true);
    rig.expectUiMessage(ui::orderReceived);
    const std::vector<PeerMessage>& received = rig.navigationUi().received();
    const HeldClocks held(rig.folder().clock());
    for (const uint32_t burst : {1000u, 5000u}) {
        SCOPED_TRACE("burst of " + std::to_string(burst));
        const size_t from = received.size();
        const auto textOf = [burst](uint32_t i) { return "burst " + std::to_string(burst) + " " + std::to_string(i); };
        for (uint32_t i = 0; i < burst; ++i)
            rig.server().send(serverText(i % 20 + 1, textOf(i)).setReference(++reference), true);
        // A catch-up, which follows lost messages, ends the wait as well.
        // Counted as they come: a scan of everything received on each turn
        // would keep a slow UI from reading.
        size_t scanned = from;
        size_t arrived = 0;
        size_t catchUps = 0;
        ASSERT_TRUE(readUntil(
            [&] {
                for (; scanned < received.size(); ++scanned) {
                    arrived += hasId(received[scanned], ui::textMessageReceived) ? 1 : 0;
                    catchUps += hasId(received[scanned], ui::inboxInfo) ? 1 : 0;
                }
                return arrived >= burst || catchUps > 0;
            },
            std::chrono::seconds(240)));
        // Whatever else was to come has come.
        readUntil([] { return false; }, std::chrono::seconds(1));

        std::vector<PeerMessage> texts;
        for (size_t i = from; i < received.size(); ++i)
            if (hasId(received[i], ui::textMessageReceived))
                texts.push_back(received[i]);
        ASSERT_EQ(burst, texts.size()) << countOf(received, ui::inboxInfo, from) << " catch-ups";
        for (uint32_t i = 0; i < burst; ++i) {
            ASSERT_EQ(std::optional<std::string>(textOf(i)), texts[i].text("Msg_Text")) << "text " << i;
            ASSERT_EQ(i % 20 + 1, number(texts[i], "Msg_Id")) << "text " << i;
        }
        for (const int8_t id : catchUpIds)
            EXPECT_EQ(0u, countOf(received, id, from)) << describeUiMessage(PeerMessage().setInt8("MessageID", id));
    }
}

} // namespace
} // namespace daemon_e2e
