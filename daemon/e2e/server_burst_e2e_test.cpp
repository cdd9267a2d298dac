// A server that writes a long burst of orders or text messages at once and
// acknowledges the daemon's data units as it reads them: its
// acknowledgements travel behind the rest of its burst. Every answer the
// daemon owes (each "received", and each "dropped" as the inbox of 25 lets
// the oldest go) must still arrive, once and in the burst's order, and so
// must a configuration's acknowledgement from inside the burst.

#include "testing/daemon_rig/process_memory.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"
#include "testing/fleet_sim/pdu.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using fleetsim::Node;

const std::string deviceId = "QRV-7129";
constexpr uint32_t configurationReference = 4711;
// Time enough for the armhf build under the emulator.
constexpr std::chrono::minutes burstTimeout{4};

struct Burst {
    const char* name;
    uint32_t count;
    bool orders;
    // The status configuration goes after this many messages of the burst.
    uint32_t configurationAfter;
};

void PrintTo(const Burst& burst, std::ostream* out)
{
    *out << burst.count << " " << burst.name;
}

class ServerBurstTest : public ::testing::TestWithParam<Burst> {
protected:
    // The frames of the burst, each acknowledged data unit with its own reference.
    fleetsim::Bytes burstBytes(const Burst& burst)
    {
        fleetsim::Bytes bytes;
        const auto append = [&](fleetsim::Message message) {
            const fleetsim::Bytes unit =
                fleetsim::frame(fleetsim::dataPdu(fleetsim::encode(message.setReference(++reference_)), true));
            bytes.insert(bytes.end(), unit.begin(), unit.end());
        };
        for (uint32_t id = 1; id <= burst.count; ++id) {
            append(burst.orders ? serverOrder(id, false) : serverText(id, "burst " + std::to_string(id)));
            if (id == burst.configurationAfter) {
                fleetsim::Message configuration(ids::StatusCfgMsg);
                configuration.set(255, Node::integer(configurationReference))
                    .set(1, Node::list().append(statusEntry(1, "On my way")));
                append(configuration);
            }
        }
        return bytes;
    }

    std::vector<WorkflowAnswer> answersReceived(const Burst& burst)
    {
        return workflowAnswers(rig.server().messages(), burst.orders);
    }

    NoAllocatorQuarantine noQuarantine;
    StartUpRig rig{daemon_harness::programUnderTest()};
    uint32_t reference_ = 1; // the activation took 1
};

TEST_P(ServerBurstTest, EveryAnswerArrivesOnceInTheBurstsOrder)
{
    const Burst& burst = GetParam();
    rig.start(deviceId);
    rig.startUp();
    const std::vector<WorkflowAnswer> expected = inboxBurstAnswers(burst.count, burst.orders);
    const uint64_t residentBefore = peakResidentKb(rig.daemon().pid());
    const auto started = std::chrono::steady_clock::now();
    rig.server().sendRaw(burstBytes(burst));
    // The queue file is largest once the whole burst is in, its answers
    // waiting for acknowledgements that come behind it.
    off_t largestFile = 0;
    ASSERT_TRUE(rig.pumpUntil([&] {
        struct stat file {};
        if (::stat(rig.folder().messageQueue().c_str(), &file) == 0)
            largestFile = std::max(largestFile, file.st_size);
        return rig.server().acknowledgedByDevice() >= reference_ - 1;
    }, burstTimeout)) << "the daemon took in the burst";
    // Its answer queues behind every answer to the burst.
    fleetsim::Message echo(ids::EchoRequest);
    rig.server().send(echo.set(1, Node::integer(1)).setReference(++reference_), true);
    size_t scanned = 0;
    const auto echoAnswered = [&] {
        const std::vector<fleetsim::ReceivedPdu>& received = rig.server().received();
        for (; scanned < received.size(); ++scanned)
            if (received[scanned].message && received[scanned].message->id() == ids::EchoResponse)
                return true;
        return false;
    };
    ASSERT_TRUE(rig.pumpUntil(echoAnswered, burstTimeout));
    RecordProperty("queue_file_largest_bytes", std::to_string(largestFile));
    RecordProperty("peak_resident_growth_kb", std::to_string(peakResidentKb(rig.daemon().pid()) - residentBefore));
    RecordProperty("burst_seconds",
                   std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));

    const std::vector<WorkflowAnswer> answers = answersReceived(burst);
    EXPECT_EQ(answers.size(), expected.size());
    EXPECT_TRUE(answers == expected) << "every answer once, in order";
    const std::vector<fleetsim::Message> acknowledgements = rig.server().messages(ids::ConfigurationAckMsg);
    ASSERT_EQ(1u, acknowledgements.size()) << "the configuration from inside the burst";
    EXPECT_EQ(configurationReference, acknowledgements[0].at(1).asInteger());
    EXPECT_EQ(0u, rig.server().copiesTakenAsNew());
    EXPECT_EQ(1u, rig.server().connections()) << "the link held throughout";
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());
}

INSTANTIATE_TEST_SUITE_P(Bursts, ServerBurstTest,
                         ::testing::Values(Burst{"Texts", 3000, false, 1000}, Burst{"Orders", 1500, true, 700}),
                         [](const ::testing::TestParamInfo<Burst>& info) { return std::string(info.param.name); });

} // namespace
} // namespace daemon_e2e
