// The answer to a server's request outlives the request: once the device's
// acknowledgement has left, the server forgets the request and never sends
// it again, so the answer must be stored before that acknowledgement goes.
// A link the server resets right behind the acknowledgement, and a kill
// after it, must not lose the answer.

#include "testing/daemon_rig/restart_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace daemon_e2e {
namespace {

using fleetsim::Node;

const std::string deviceId = "QRV-7402";

size_t echoAnswersTo(const fleetsim::FleetServer& server, int64_t requestReference)
{
    size_t count = 0;
    for (const fleetsim::Message& answer : server.messages(ids::EchoResponse))
        if (answer.at(1).asInteger() == requestReference)
            ++count;
    return count;
}

TEST(RequestAnswerTest, AnEchoAnswerSurvivesALinkResetBehindItsAcknowledgementAndAKill)
{
    RestartRig rig(daemon_harness::programUnderTest(), deviceId);
    rig.startActivated();
    rig.settle();
    fleetsim::FleetServer& server = rig.rig().server();
    for (int64_t round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int64_t requestReference = 5000 + round;
        const uint32_t acknowledged = server.acknowledgedByDevice();
        fleetsim::Message echo(ids::EchoRequest);
        echo.set(1, Node::integer(requestReference));
        rig.serverSends(echo);
        // The server resets the link as soon as it reads the acknowledgement,
        // and takes no new one before the kill.
        ASSERT_TRUE(server.waitFor([&] { return server.acknowledgedByDevice() > acknowledged; },
                                   static_cast<int>(stepTimeout.count())));
        server.refuseConnections(true);
        server.dropConnection();
        rig.killNow();

        rig.restartOffline();
        server.refuseConnections(false);
        rig.bringLinkUp();
        EXPECT_TRUE(rig.rig().pumpUntil([&] { return echoAnswersTo(server, requestReference) > 0; }))
            << "the answer of a request the server forgot is lost";
    }
}

} // namespace
} // namespace daemon_e2e
