// A server that acknowledges none of the daemon's units until the daemon has
// acknowledged every unit of its burst. The daemon acknowledges only what it
// has handled, and it handles a unit only while its answers leave room: a
// room that a burst of 1,000 text messages met kept both sides waiting for
// good (1 of 1,975 answers in 300 s).

#include "testing/daemon_rig/peer_messages.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;

// Time enough for the armhf build under the emulator.
constexpr std::chrono::minutes burstTimeout{4};

TEST(LateServerTest, AServerThatAcknowledgesOnlyOnceItsBurstIsAcknowledgedGetsEveryAnswerOnce)
{
    constexpr uint32_t burst = 1000;
    StartUpRig rig(daemon_harness::programUnderTest());
    rig.start("QRV-7301");
    rig.startUp();
    const size_t first = rig.server().received().size();
    const uint32_t acknowledgedBefore = rig.server().acknowledgedByDevice();
    rig.server().setAutoAcknowledge(false);
    for (uint32_t id = 1; id <= burst; ++id)
        rig.server().send(serverText(id, "late " + std::to_string(id)).setReference(1 + id), true);

    off_t largestFile = 0;
    const auto sampleFile = [&] {
        struct stat file {};
        if (::stat(rig.folder().messageQueue().c_str(), &file) == 0)
            largestFile = std::max(largestFile, file.st_size);
    };
    ASSERT_TRUE(rig.pumpUntil([&] {
        sampleFile();
        return rig.server().acknowledgedByDevice() - acknowledgedBefore >= burst;
    }, burstTimeout))
        << rig.server().acknowledgedByDevice() - acknowledgedBefore << " of " << burst
        << " units acknowledged while the server waited";
    rig.server().acknowledgeOwed();
    rig.server().setAutoAcknowledge(true);

    const std::vector<WorkflowAnswer> expected = inboxBurstAnswers(burst, false);
    std::vector<WorkflowAnswer> answered;
    size_t scanned = first;
    EXPECT_TRUE(rig.pumpUntil([&] {
        sampleFile();
        const std::vector<fleetsim::ReceivedPdu>& received = rig.server().received();
        for (; scanned < received.size(); ++scanned) {
            const std::optional<fleetsim::Message>& m = received[scanned].message;
            if (m && m->id() == ids::TextMessageWorkflowMsg)
                answered.push_back(WorkflowAnswer{m->at(1).asInteger(), m->at(2).asInteger()});
        }
        return answered.size() >= expected.size();
    }, burstTimeout)) << answered.size() << " of " << expected.size() << " answered";
    EXPECT_TRUE(answered == expected) << "every answer once, in order";
    RecordProperty("queue_file_largest_bytes", std::to_string(largestFile));
    EXPECT_EQ(rig.server().copiesTakenAsNew(), 0u);
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());
}

} // namespace
} // namespace daemon_e2e
