// A server that, like the daemon, takes a unit whose reference is among the
// last 32 it accepted as a repeat, and every other as new (reference 0
// empties that history). Whatever ends a link or the daemon, a unit it sends
// again must be such a repeat: a kill during a burst of acknowledged
// requests, a link dropped or timed out with the window full, and a kill
// after the unit that started the server's history was acknowledged.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/restart_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"
#include "testing/fleet_sim/pdu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace daemon_e2e {
namespace {

using fleetsim::Node;

const std::string deviceId = "QRV-7133";

class ServerHistoryTest : public ::testing::Test {
public:
    // The server writes count echo requests at once, each with its own reference.
    void echoBurst(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            fleetsim::Message echo(ids::EchoRequest);
            echo.set(1, Node::integer(++echoes_));
            rig.serverSends(echo);
        }
    }
    size_t echoResponses() { return server().messages(ids::EchoResponse).size(); }
    // The acknowledged units the server received that carry reference.
    size_t unitsWithReference(uint32_t reference)
    {
        size_t count = 0;
        for (const fleetsim::ReceivedPdu& received : server().received())
            count += received.pdu && received.pdu->type == fleetsim::PduType::DataAck && received.message &&
                     received.message->reference() == reference;
        return count;
    }
    // Pumps until the daemon has linked again, moving its clock past the
    // retry delay while it has not.
    void awaitNewLink()
    {
        const uint32_t connections = server().connections();
        ASSERT_TRUE(rig.rig().pumpUntil([&] {
            if (server().connections() == connections)
                rig.rig().daemon().advanceClock(longestReconnectDelayMs);
            return server().connections() > connections && server().connected();
        }));
    }

    fleetsim::FleetServer& server() { return rig.rig().server(); }

    const bool emulated_ = !daemon_harness::programUnderTest().emulator.empty();
    RestartRig rig{daemon_harness::programUnderTest(), deviceId};
    uint32_t echoes_ = 0;
};

// Each kill comes once the daemon has answered part of a burst; the restarted
// daemon sends what its queue file still holds again.
TEST_F(ServerHistoryTest, KillsDuringBurstsOfAcknowledgedRequestsLeaveNoCopyTakenAsNew)
{
    const int kills = emulated_ ? 4 : 10;
    const uint32_t burst = 330;
    rig.startActivated();
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        if (kill > 0) {
            rig.restartOffline();
            rig.bringLinkUp();
        }
        const size_t before = echoResponses();
        echoBurst(burst);
        // Later in the burst from one kill to the next.
        const size_t answered = 20 + static_cast<size_t>(kill) * burst / static_cast<size_t>(kills);
        ASSERT_TRUE(rig.rig().pumpUntil([&] { return echoResponses() >= before + answered; }));
        rig.killNow();
    }
    rig.restartOffline();
    rig.bringLinkUp();
    rig.settle();
    RecordProperty("units_received", std::to_string(server().count(fleetsim::PduType::DataAck)));
    RecordProperty("repeats_recognised", std::to_string(server().repeatsRecognised()));
    EXPECT_EQ(0u, server().copiesTakenAsNew());
    EXPECT_GT(server().repeatsRecognised(), 0u) << "the kills left units to send again";
}

struct LinkEnd {
    const char* name;
    // Ends the link while the server holds its acknowledgements.
    std::function<void(ServerHistoryTest&)> end;
};

void PrintTo(const LinkEnd& end, std::ostream* out)
{
    *out << end.name;
}

class LinkEndTest : public ServerHistoryTest, public ::testing::WithParamInterface<LinkEnd> {};

// The server reads every unit and acknowledges none; the link ends with the
// window full, and the new link sends it all again.
TEST_P(LinkEndTest, AWindowSentAgainOnANewLinkHoldsOnlyRepeats)
{
    rig.startActivated();
    rig.settle();
    server().setAutoAcknowledge(false);
    echoBurst(200);
    ASSERT_TRUE(rig.rig().pumpUntil([&] { return server().acknowledgementsOwed() >= inFlightWindow; }));
    // At the window: the pump shows that nothing goes past it.
    rig.rig().pumpAll(std::chrono::milliseconds(300));
    EXPECT_EQ(inFlightWindow, server().acknowledgementsOwed()) << "the window";

    GetParam().end(*this);
    ASSERT_TRUE(rig.rig().pumpUntil([&] { return !server().connected(); }));
    server().setAutoAcknowledge(true);
    awaitNewLink();
    ASSERT_TRUE(rig.rig().pumpUntil([&] { return echoResponses() >= 200 + inFlightWindow; }))
        << echoResponses() << " answers";
    rig.settle();
    EXPECT_EQ(0u, server().copiesTakenAsNew());
    EXPECT_GE(server().repeatsRecognised(), inFlightWindow);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LinkEndTest,
    ::testing::Values(LinkEnd{"ServerDropsTheLink", [](ServerHistoryTest& test) { test.server().dropConnection(); }},
                      LinkEnd{"AcknowledgementTimeOut",
                              [](ServerHistoryTest& test) {
                                  test.rig.rig().daemon().advanceClock(acknowledgeTimeoutMs);
                              }}),
    [](const ::testing::TestParamInfo<LinkEnd>& info) { return std::string(info.param.name); });

// Reference 0 makes the server start its history afresh and take the unit as
// new: acknowledged once, it must never come again, not after a kill.
TEST_F(ServerHistoryTest, TheUnitThatStartedTheHistoryIsNotSentAgainAfterAKill)
{
    rig.startActivated();
    rig.settle();
    ASSERT_EQ(1u, unitsWithReference(0)) << "the first acknowledged unit, the echo's answer";
    // The next echo comes behind the server's acknowledgement of that unit:
    // its answer shows that the daemon took the acknowledgement in.
    rig.settle();
    rig.killNow();
    rig.restartOffline();
    rig.bringLinkUp();
    rig.settle();
    EXPECT_EQ(1u, unitsWithReference(0));
    EXPECT_EQ(0u, server().copiesTakenAsNew());
}

} // namespace
} // namespace daemon_e2e
