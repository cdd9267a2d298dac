// A server that writes many requests at once and sends again, on its next
// link, every one the daemon has not acknowledged to it, as a server flushing
// its queue after an outage does. Whether the link dropped with the daemon's
// acknowledgements lost on the way or the daemon was killed while it saved
// what it had handled, each request the daemon had handled must be known as
// a repeat: every request is answered under one reference of the daemon's,
// never under two.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/restart_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"
#include "testing/fleet_sim/pdu.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>

namespace daemon_e2e {
namespace {

using fleetsim::Node;

const std::string deviceId = "QRV-7417";
// The burst's references, apart from those the rig's own steps take.
constexpr uint32_t firstBurstReference = 5000;

struct Resend {
    const char* name;
    uint32_t requests;
    // 0: the link drops once the daemon has acknowledged the whole burst,
    // and none of those acknowledgements counts; else the daemon is killed
    // at this rename of the saves from the burst on.
    uint32_t killAtRename;
};

void PrintTo(const Resend& resend, std::ostream* out)
{
    *out << resend.name;
}

class ResentUnitsTest : public ::testing::TestWithParam<Resend> {
protected:
    // The echo requests from the first'th of the burst on, in one write.
    void sendBurst(uint32_t first)
    {
        fleetsim::Bytes frames;
        for (uint32_t i = first; i < GetParam().requests; ++i) {
            fleetsim::Message echo(ids::EchoRequest);
            echo.setReference(firstBurstReference + i).set(1, Node::integer(firstBurstReference + i));
            const fleetsim::Bytes unit = fleetsim::frame(fleetsim::dataPdu(fleetsim::encode(echo), true));
            frames.insert(frames.end(), unit.begin(), unit.end());
        }
        server().sendRaw(frames);
    }

    // The daemon's references on its answers, by the request they answer.
    std::map<int64_t, std::set<uint32_t>> answerReferences()
    {
        std::map<int64_t, std::set<uint32_t>> answers;
        for (const fleetsim::ReceivedPdu& received : server().received())
            if (received.message && received.message->id() == ids::EchoResponse && received.message->reference())
                answers[received.message->at(1).asInteger()].insert(*received.message->reference());
        return answers;
    }

    uint32_t acknowledgedOfBurst(uint32_t connection)
    {
        return server().acknowledgedByDevice(connection) - acknowledgedBefore_;
    }

    // Pumps until the daemon has logged in again, moving its clock past the
    // retry delay while it has not linked.
    void awaitNewLogin(uint32_t connections)
    {
        const size_t logins = server().messages(ids::LoginMsg).size();
        ASSERT_TRUE(rig.rig().pumpUntil([&] {
            if (server().connections() == connections)
                rig.rig().daemon().advanceClock(longestReconnectDelayMs);
            return server().connected() && server().messages(ids::LoginMsg).size() > logins;
        }));
    }

    fleetsim::FleetServer& server() { return rig.rig().server(); }

    RestartRig rig{daemon_harness::programUnderTest(), deviceId};
    uint32_t acknowledgedBefore_ = 0;
};

TEST_P(ResentUnitsTest, EveryRequestHandledBeforeTheResendIsKnownAsARepeat)
{
    const Resend& resend = GetParam();
    rig.startActivated();
    // The first answer empties the server's history, and its acknowledgement
    // makes a save of its own; the second comes behind that acknowledgement,
    // so that the saves from here on are the burst's.
    rig.settle();
    rig.settle();
    const uint32_t connection = server().connections();
    acknowledgedBefore_ = server().acknowledgedByDevice(connection);
    uint32_t acknowledged = 0;
    if (resend.killAtRename == 0) {
        sendBurst(0);
        ASSERT_TRUE(rig.rig().pumpUntil([&] { return acknowledgedOfBurst(connection) >= resend.requests; }))
            << acknowledgedOfBurst(connection) << " acknowledged";
        server().dropConnection();
        awaitNewLogin(connection);
    } else {
        rig.killAtRename(resend.killAtRename);
        sendBurst(0);
        ASSERT_TRUE(rig.killedInsideASave());
        // What the daemon wrote before its end is read before the link's end.
        ASSERT_TRUE(rig.rig().pumpUntil([&] { return !server().connected(); }));
        acknowledged = acknowledgedOfBurst(connection);
        rig.restartOffline();
        rig.bringLinkUp();
    }
    const uint32_t resent = resend.requests - acknowledged;
    ASSERT_GT(resent, inFlightWindow) << "the resend holds more than the stored history";
    acknowledgedBefore_ = server().acknowledgedByDevice(server().connections());
    sendBurst(acknowledged);
    ASSERT_TRUE(rig.rig().pumpUntil([&] { return acknowledgedOfBurst(server().connections()) >= resent; }));
    ASSERT_TRUE(rig.rig().pumpUntil([&] { return answerReferences().size() >= resend.requests; }))
        << answerReferences().size() << " requests answered";
    // Answered behind every answer to the burst.
    rig.settle();

    const std::map<int64_t, std::set<uint32_t>> answers = answerReferences();
    size_t answeredTwice = 0;
    for (uint32_t i = 0; i < resend.requests; ++i) {
        const auto found = answers.find(firstBurstReference + i);
        EXPECT_TRUE(found != answers.end()) << "request " << i << " unanswered";
        answeredTwice += found != answers.end() && found->second.size() > 1;
    }
    EXPECT_EQ(0u, answeredTwice) << "of " << resend.requests << " requests answered under two references";
    EXPECT_EQ(0u, server().copiesTakenAsNew());
}

INSTANTIATE_TEST_SUITE_P(
    Resends, ResentUnitsTest,
    ::testing::Values(Resend{"LinkDropAfter48", 48, 0}, Resend{"LinkDropAfter100", 100, 0},
                      Resend{"KillAtTheFirstSaveOf48", 48, 2}, Resend{"KillAtTheFirstSaveOf100", 100, 2},
                      Resend{"KillAtTheSecondSaveOf100", 100, 4}),
    [](const ::testing::TestParamInfo<Resend>& info) { return std::string(info.param.name); });

} // namespace
} // namespace daemon_e2e
