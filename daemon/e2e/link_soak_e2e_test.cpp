// A server link that keeps failing: the server drops the connection after a
// random number of frames, sometimes in the middle of one, sometimes owing
// acknowledgements, while the driver keeps sending texts and statuses. Every
// text must reach the server, in order, across the drops and a restart, and
// the daemon must neither stop nor leak.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/random_seed.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"
#include "testing/fleet_sim/pdu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using fleetsim::Node;

// The same id serves the first start and the restart halfway through the drops, so both runs work
// on one set of stored data.
const std::string deviceId = "QRV-7202";

// The fixture keeps two counters: actionId_ gives each UI action a fresh number, and textsSent_
// numbers the texts so that the full expected list can be rebuilt at the end.
class LinkSoakTest : public ::testing::Test {
protected:
    // A status list with the one status the driver sends.
    void configureStatus()
    {
        fleetsim::Message configuration(ids::StatusCfgMsg);
        // The single list entry defines status 5 with the text "Pause", which is the id sendPause
        // sends.
        configuration.setReference(2).set(255, Node::integer(1)).set(1, Node::list().append(statusEntry(5, "Pause")));
        rig.server().send(configuration, true);
    }

    void sendText()
    {
        // The pre-increment makes the first text "soak 1", which matches the expected list built
        // from 1 up to textsSent_.
        const std::string text = "soak " + std::to_string(++textsSent_);
        rig.sendToUi(uiAction(ui::sendTextMessage, ++actionId_).setStr("Text", text));
    }

    void sendPause()
    {
        rig.sendToUi(uiAction(ui::sendStatus, ++actionId_).setUint32("StatusId", 5).setStr("Text", ""));
    }

    // The daemon's clock runs past the reconnect delay until it is back and
    // logged in again.
    void awaitReconnect()
    {
        // The loop ends only once both a new connection and a new login have been counted, so a
        // connection without a login keeps it waiting.
        const uint32_t connections = rig.server().connections();
        const size_t logins = rig.server().count(fleetsim::PduType::Login);
        const auto deadline = std::chrono::steady_clock::now() + stepTimeout;
        while (rig.server().connections() == connections || rig.server().count(fleetsim::PduType::Login) == logins) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no reconnect";
            // The clock is moved on only while no new connection has appeared; after that, pumping
            // alone lets the login through.
            if (rig.server().connections() == connections)
                rig.daemon().advanceClock(longestReconnectDelayMs);
            rig.pumpAll(std::chrono::milliseconds(20));
        }
    }

    std::vector<std::string> textsReceived() { return driverTextsReceived(rig.server().messages()); }

    StartUpRig rig{daemon_harness::programUnderTest()};
    uint32_t actionId_ = 0;
    uint32_t textsSent_ = 0;
};

TEST_F(LinkSoakTest, TextsSurviveHundredsOfDropsAndARestartInOrder)
{
    // The trace prints the seed, so a failing run can be repeated with the same sequence of drops.
    const uint32_t seed = seedFromEnvironment("QRVD_SOAK_SEED");
    std::mt19937 random(seed);
    SCOPED_TRACE("QRVD_SOAK_SEED=" + std::to_string(seed));
    const bool emulated = !daemon_harness::programUnderTest().emulator.empty();
    const int drops = emulated ? 200 : 300;

    rig.start(deviceId);
    rig.startUp();
    configureStatus();

    for (int drop = 0; drop < drops; ++drop) {
        SCOPED_TRACE("drop " + std::to_string(drop));
        // Halfway, for example at drop 150 of 300, the daemon is stopped cleanly and started again
        // on the same data. The server must see the old link closed first. The restart uses
        // connectUi and setUpModem rather than the full startUp.
        if (drop == drops / 2) {
            ASSERT_EQ(ExitStatus::exited(0), rig.stop()) << "a clean stop, leak check included";
            rig.server().setAutoAcknowledge(true);
            rig.pumpUntil([&] { return !rig.server().connected(); });
            rig.start(deviceId);
            rig.connectUi();
            rig.setUpModem();
            rig.pumpUntil([&] { return rig.server().connected(); });
        }
        // In about one round in three the server acknowledges nothing, so the daemon reaches the
        // drop with unacknowledged units that it must send again.
        rig.server().setAutoAcknowledge(random() % 3 != 0);
        const size_t framesBefore = rig.server().received().size();
        const int texts = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < texts; ++i) {
            sendText();
            if (random() % 3 == 0)
                sendPause();
        }
        // The target is 0 to texts+1 new frames; with 2 texts that is 0 to 3. The pump result is
        // not checked, so a round that falls short simply drops at the timeout.
        const size_t frames = random() % (texts + 2);
        rig.pumpUntil([&] { return rig.server().received().size() >= framesBefore + frames; },
                  std::chrono::milliseconds(emulated ? 2000 : 500));
        // A zero wait only asks whether the process has already exited.
        ASSERT_FALSE(rig.daemon().waitForExit(std::chrono::milliseconds(0)).has_value()) << "the daemon stopped";
        // One drop in three cuts the link partway through a frame.
        if (random() % 3 == 0)
            rig.server().dropMidFrame(fleetsim::ackPdu(1));
        else
            rig.server().dropConnection();
        awaitReconnect();
    }

    rig.server().setAutoAcknowledge(true);
    // The result is not checked here; the comparison below reports any texts that are missing.
    rig.pumpUntil([&] { return textsReceived().size() >= textsSent_; });
    std::vector<std::string> expected;
    for (uint32_t i = 1; i <= textsSent_; ++i)
        expected.push_back("soak " + std::to_string(i));
    EXPECT_EQ(expected, textsReceived()) << "every text, first arrivals in the order sent";
    // Each drop is followed by a reconnect, and the first connection adds one more.
    EXPECT_GT(rig.server().connections(), static_cast<uint32_t>(drops));
    EXPECT_EQ(ExitStatus::exited(0), rig.stop()) << "a clean stop, leak check included";
}

} // namespace
} // namespace daemon_e2e
