// Answers of many kilobytes meet the bounds on what waits for the server by
// their bytes: a unit of debug requests repeating the UI's long texts, and
// echo requests carrying 6 kB each toward a server that acknowledges
// nothing for a while, with the data files on a file system with little more
// room than the start keeps for them. Counted in answers, one unit made
// 133 MB of memory and no answer, and 512 echo answers a queue file whose
// next save no longer fitted: no answer left, the stop failed and the next
// start was refused.

#include "daemon/e2e/data_on_memory_folder.h"
#include "testing/daemon_rig/device_namespace.h"
#include "testing/daemon_rig/process_memory.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"
#include "testing/fleet_sim/pdu.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using fleetsim::Node;

// Time enough for the armhf build under the emulator.
constexpr std::chrono::minutes burstTimeout{4};

off_t fileSize(const std::string& path)
{
    struct stat file {};
    return ::stat(path.c_str(), &file) == 0 ? file.st_size : 0;
}

// The count a refusal of the rest of a unit names, or 0 for another error.
uint32_t messagesLeft(const fleetsim::Message& error)
{
    const std::string text = error.has(4) ? error.at(4).asString() : std::string();
    const std::string prefix = "no room for the answers: ";
    if (text.compare(0, prefix.size(), prefix) != 0)
        return 0;
    return static_cast<uint32_t>(std::stoul(text.substr(prefix.size())));
}

// 8,000 debug requests in one unit, a UI whose texts take 4,000
// bytes each: its answers would take 96 MB. The daemon answers the requests
// whose answers fit the unit's room, in order, each repeating the first 64
// bytes of each text, and refuses the rest with one error report.
TEST(LargeAnswersTest, AUnitOfDebugRequestsIsAnsweredWithinItsRoomAndTheRestRefusedOnce)
{
    constexpr uint32_t requests = 8000;
    NoAllocatorQuarantine noQuarantine;
    StartUpRig rig(daemon_harness::programUnderTest());
    const std::string version(4000, 'v');
    const std::string build(4000, 'b');
    const std::string serial(4000, 's');
    rig.setUiTexts(version, build, serial);
    rig.start("QRV-7302");
    rig.startUp();
    const uint64_t before = peakResidentKb(rig.daemon().pid());
    ASSERT_GT(before, 0u);
    // A list holds 2,047 elements at most: four macro messages of 2,000
    // requests inside one.
    fleetsim::Message macro(ids::MacroMsg);
    Node outer = Node::list();
    for (uint32_t r = 1; r <= requests;) {
        fleetsim::Message inner(ids::MacroMsg);
        Node list = Node::list();
        for (uint32_t e = 0; e < requests / 4; ++e, ++r) {
            fleetsim::Message request(ids::DebugRequestMsg);
            list.append(Node::bytes(fleetsim::encode(request.set(255, Node::integer(r)))));
        }
        outer.append(Node::bytes(fleetsim::encode(inner.set(1, list))));
    }
    macro.set(1, outer).setReference(2);
    const fleetsim::Bytes payload = fleetsim::encode(macro);
    ASSERT_LE(payload.size(), 65534u);
    const size_t first = rig.server().received().size();
    rig.server().sendPayload(payload, true);

    size_t scanned = first;
    std::vector<int64_t> answered;
    uint32_t refused = 0;
    uint32_t errors = 0;
    size_t textsCut = 0;
    off_t largestFile = 0;
    ASSERT_TRUE(rig.pumpUntil([&] {
        largestFile = std::max(largestFile, fileSize(rig.folder().messageQueue()));
        const std::vector<fleetsim::ReceivedPdu>& received = rig.server().received();
        for (; scanned < received.size(); ++scanned) {
            const std::optional<fleetsim::Message>& m = received[scanned].message;
            if (!m)
                continue;
            if (m->id() == ids::DebugResponseMsg) {
                answered.push_back(m->at(255).asInteger());
                textsCut += m->at(9).asString() == version.substr(0, debugTextLength) &&
                            m->at(10).asString() == build.substr(0, debugTextLength) &&
                            m->at(11).asString() == serial.substr(0, debugTextLength);
            } else if (m->id() == ids::ErrorMsg) {
                ++errors;
                refused += messagesLeft(*m);
            }
        }
        return errors != 0 && answered.size() + refused >= requests;
    }, burstTimeout)) << answered.size() << " answered, " << refused << " refused of " << requests;
    std::vector<int64_t> expected(answered.size());
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<int64_t>(i + 1);
    EXPECT_TRUE(answered == expected) << "the first requests answered once, in order";
    EXPECT_EQ(answered.size() + refused, requests);
    EXPECT_EQ(textsCut, answered.size()) << "answers that repeat the first 64 bytes of each UI text";
    EXPECT_EQ(errors, 1u) << "one refusal for the rest of the unit";
    EXPECT_GT(answered.size(), 500u) << "the unit's room holds hundreds of answers of short texts";
    const uint64_t growth = peakResidentKb(rig.daemon().pid()) - before;
    RecordProperty("answered", std::to_string(answered.size()));
    RecordProperty("refused", std::to_string(refused));
    RecordProperty("queue_file_largest_bytes", std::to_string(largestFile));
    RecordProperty("peak_resident_growth_kb", std::to_string(growth));
    EXPECT_LT(largestFile, unitAnswerRoomBytes + 64 * 1024) << "bytes of queue file";
    EXPECT_LT(growth, 16u * 1024) << "kB more at the peak than before the unit";
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());
}

// 600 echo requests whose answers carry 6 kB each, the server acknowledging
// none of them until hundreds of kB of answers wait; the data files on a
// 5 MiB file system, on which a queue file of 512 such answers no longer
// leaves room for its save. The requests take less than the link's hold, so
// that the server's acknowledgements behind them are read.
TEST(LargeAnswersTest, LargeEchoAnswersTowardAServerThatAcknowledgesNothingForAWhileAllArrive)
{
    constexpr uint32_t requests = 600;
    DataOnMemoryFolder storage("size=5m");
    StartUpRig& rig = storage.rig;
    const std::string deviceId = "QRV-7303";
    rig.start(deviceId);
    rig.startUp();
    const size_t first = rig.server().received().size();
    rig.server().setAutoAcknowledge(false);
    const std::string text(3000, 't');
    const fleetsim::Bytes bytes(3000, 0x5A);
    for (uint32_t r = 1; r <= requests; ++r) {
        fleetsim::Message request(ids::EchoRequest);
        request.set(1, Node::integer(r)).set(2, Node::string(text)).set(3, Node::bytes(bytes)).setReference(1 + r);
        rig.server().send(request, true);
    }

    ASSERT_TRUE(rig.pumpUntil([&] { return fileSize(rig.folder().messageQueue()) > answerBacklogBytes * 4; },
                              burstTimeout))
        << "answers piled up in the queue file";
    rig.server().acknowledgeOwed();
    rig.server().setAutoAcknowledge(true);

    size_t scanned = first;
    std::vector<int64_t> answered;
    off_t largestFile = 0;
    EXPECT_TRUE(rig.pumpUntil([&] {
        largestFile = std::max(largestFile, fileSize(rig.folder().messageQueue()));
        const std::vector<fleetsim::ReceivedPdu>& received = rig.server().received();
        for (; scanned < received.size(); ++scanned) {
            const std::optional<fleetsim::Message>& m = received[scanned].message;
            if (m && m->id() == ids::EchoResponse)
                answered.push_back(m->at(1).asInteger());
        }
        return answered.size() >= requests;
    }, burstTimeout)) << answered.size() << " of " << requests << " answered";
    std::vector<int64_t> expected(requests);
    for (uint32_t i = 0; i < requests; ++i)
        expected[i] = i + 1;
    EXPECT_TRUE(answered == expected) << "every request answered once, in order";
    RecordProperty("queue_file_largest_bytes", std::to_string(largestFile));
    EXPECT_LT(largestFile, largestQueueFileBytes) << "bytes of queue file";
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());

    // The file system that held the running daemon's queue takes the next start.
    rig.start(deviceId);
    rig.connectUi();
    rig.setUpModem();
    EXPECT_TRUE(rig.pumpUntil([&] { return rig.server().connections() == 2; })) << "the restart reached the server";
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());
}

} // namespace
} // namespace daemon_e2e
