// What waits to be written to the server stays within absolute bounds
// whatever the server sends: a server's burst of macro messages, each
// carrying thousands of requests, is answered once, in order, with a queue
// file and a memory use that do not grow with the burst; and answers loaded
// at a restart stay answers, leaving the driver the places of the device's
// own; and a server that acknowledges nothing for a while never fills the
// file system the queue file shares with its next save.

#include "daemon/e2e/data_on_memory_folder.h"
#include "testing/daemon_rig/device_namespace.h"
#include "testing/daemon_rig/process_memory.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/restart_rig.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/work_folder.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"
#include "testing/fleet_sim/pdu.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using fleetsim::Node;

// Time enough for the armhf build under the emulator.
constexpr std::chrono::minutes burstTimeout{4};

TEST(AnswerBacklogTest, AnswersWaitingAtARestartLeaveTheDriversTextItsPlace)
{
    RestartRig restarts(daemon_harness::programUnderTest(), "QRV-7201");
    restarts.startActivated();
    ASSERT_EQ(ExitStatus::exited(0), restarts.rig().stop());
    // The answers to a burst of texts the server has not acknowledged yet,
    // more of them than the driver's places.
    std::vector<fleetsim::Bytes> answers;
    for (uint32_t id = 1; id <= sendQueueLimit + 88; ++id) {
        fleetsim::Message answer(ids::TextMessageWorkflowMsg);
        answer.setReference(10 + id).set(1, Node::integer(id)).set(2, Node::integer(0));
        answers.push_back(fleetsim::encode(answer));
    }
    daemon_harness::writeFileBytes(restarts.rig().folder().messageQueue(), messageQueueFile(answers));
    restarts.restartOffline();
    EXPECT_EQ(actionDone, restarts.perform(uiAction(ui::sendTextMessage, 0).setStr("Text", "after the restart")));
    restarts.bringLinkUp();
    EXPECT_TRUE(restarts.rig().pumpUntil([&] {
        return driverTextsReceived(restarts.rig().server().messages()) ==
               std::vector<std::string>{"after the restart"};
    }, burstTimeout)) << "the driver's text follows the answers";
    // Each once: the copies a restart's window writes to draw the server's
    // acknowledgements are repeats it takes as such.
    std::set<uint32_t> references;
    for (const fleetsim::Message& answer : restarts.rig().server().messages(ids::TextMessageWorkflowMsg))
        references.insert(answer.reference().value_or(0));
    EXPECT_EQ(answers.size(), references.size());
    EXPECT_EQ(0u, restarts.rig().server().copiesTakenAsNew());
}

// A frame of one acknowledged macro message with the given reference, of
// `inner` macro messages, each of `echoes` echo requests numbered on from
// echo, which counts them.
fleetsim::Bytes macroOfEchoes(uint32_t inner, uint32_t echoes, uint32_t& echo, uint32_t reference)
{
    fleetsim::Message outer(ids::MacroMsg);
    Node outerList = Node::list();
    for (uint32_t m = 0; m < inner; ++m) {
        fleetsim::Message macro(ids::MacroMsg);
        Node list = Node::list();
        for (uint32_t e = 0; e < echoes; ++e) {
            fleetsim::Message request(ids::EchoRequest);
            list.append(Node::bytes(fleetsim::encode(request.set(1, Node::integer(++echo)))));
        }
        macro.set(1, list);
        outerList.append(Node::bytes(fleetsim::encode(macro)));
    }
    outer.set(1, outerList).setReference(reference);
    return fleetsim::frame(fleetsim::dataPdu(fleetsim::encode(outer), true));
}

class MacroBurstTest : public ::testing::Test {
protected:
    fleetsim::Bytes macroFrame(uint32_t inner, uint32_t echoes) { return macroOfEchoes(inner, echoes, echo_, ++reference_); }

    NoAllocatorQuarantine noQuarantine;
    StartUpRig rig{daemon_harness::programUnderTest()};
    uint32_t reference_ = 1; // the activation took 1
    uint32_t echo_ = 0;
};

// Each frame near the 64 KiB a frame holds; the server acknowledges the
// daemon's units as it reads them, behind the rest of its burst, so that
// the daemon sees none of its acknowledgements until it has read the burst.
TEST_F(MacroBurstTest, EveryRequestOfABurstOfMacroMessagesIsAnsweredOnceInOrderWithinTheBounds)
{
    constexpr uint32_t frames = 8;
    constexpr uint32_t inner = 4;
    constexpr uint32_t echoes = 1000;
    rig.start("QRV-7202");
    rig.startUp();
    const uint64_t before = peakResidentKb(rig.daemon().pid());
    ASSERT_GT(before, 0u);
    fleetsim::Bytes burst;
    for (uint32_t f = 0; f < frames; ++f) {
        const fleetsim::Bytes frame = macroFrame(inner, echoes);
        ASSERT_LE(frame.size(), 65537u);
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    rig.server().sendRaw(burst);

    off_t largestFile = 0;
    size_t scanned = 0;
    std::vector<int64_t> answered;
    ASSERT_TRUE(rig.pumpUntil([&] {
        struct stat file {};
        if (::stat(rig.folder().messageQueue().c_str(), &file) == 0)
            largestFile = std::max(largestFile, file.st_size);
        const std::vector<fleetsim::ReceivedPdu>& received = rig.server().received();
        for (; scanned < received.size(); ++scanned)
            if (received[scanned].message && received[scanned].message->id() == ids::EchoResponse)
                answered.push_back(received[scanned].message->at(1).asInteger());
        return answered.size() >= echo_;
    }, burstTimeout)) << answered.size() << " of " << echo_ << " answered";
    std::vector<int64_t> expected(echo_);
    for (uint32_t i = 0; i < echo_; ++i)
        expected[i] = i + 1;
    EXPECT_TRUE(answered == expected) << "every request answered once, in order";
    const uint64_t growth = peakResidentKb(rig.daemon().pid()) - before;
    RecordProperty("queue_file_largest_bytes", std::to_string(largestFile));
    RecordProperty("peak_resident_growth_kb", std::to_string(growth));
    // The answers' room and one frame's answers beside it at most: 4,000
    // echo answers of some 30 bytes each. Without the bound every frame's
    // answers waited, and the file grew with the burst (32,000 answers:
    // 1 MB).
    EXPECT_LT(largestFile, answerRoomBytes + 160 * 1024) << "bytes of queue file";
    EXPECT_LT(growth, 8u * 1024) << "kB more at the peak than before the burst";
}

// The data files alone on a file system with little more room than the start
// asks for (the largest queue file the bounds allow, twice); the server takes
// in the daemon's first window of answers and acknowledges none of them until
// the queue file holds hundreds more. Without the bound on the answers
// waiting the daemon handled every unit it read: the file grew until its next
// save no longer fitted beside it, and from then on no save went through, so
// no answer left even once the server acknowledged again.
TEST(AnswerBacklogTest, AServerThatAcknowledgesNothingForAWhileFillsNoFileSystem)
{
    struct Burst {
        const char* what;
        const char* fileSystem;
        // Sends the burst; the answers the server must then receive, in order.
        std::function<std::vector<int64_t>(StartUpRig&)> send;
        // What a received message answers, or -1.
        std::function<int64_t(const fleetsim::Message&)> answer;
    };
    const Burst rows[] = {
        // 3,000 texts into an inbox of 25: 5,975 answers, some 270 kB of
        // file.
        {"text messages", "size=5m",
         [](StartUpRig& rig) {
             for (uint32_t id = 1; id <= 3000; ++id)
                 rig.server().send(serverText(id, "burst " + std::to_string(id)).setReference(1 + id), true);
             std::vector<int64_t> expected;
             for (const WorkflowAnswer& a : inboxBurstAnswers(3000, false))
                 expected.push_back(a.id * 100 + a.state);
             return expected;
         },
         [](const fleetsim::Message& m) -> int64_t {
             return m.id() == ids::TextMessageWorkflowMsg ? m.at(1).asInteger() * 100 + m.at(2).asInteger() : -1;
         }},
        // 4 frames of 4,000 echo requests: some 480 kB of file.
        {"macro messages of echo requests", "size=5m",
         [](StartUpRig& rig) {
             uint32_t echo = 0;
             fleetsim::Bytes burst;
             for (uint32_t reference = 2; reference < 6; ++reference) {
                 const fleetsim::Bytes frame = macroOfEchoes(4, 1000, echo, reference);
                 burst.insert(burst.end(), frame.begin(), frame.end());
             }
             rig.server().sendRaw(burst);
             std::vector<int64_t> expected(echo);
             for (uint32_t i = 0; i < echo; ++i)
                 expected[i] = i + 1;
             return expected;
         },
         [](const fleetsim::Message& m) -> int64_t {
             return m.id() == ids::EchoResponse ? m.at(1).asInteger() : -1;
         }},
    };
    for (const Burst& row : rows) {
        SCOPED_TRACE(row.what);
        DataOnMemoryFolder storage(row.fileSystem);
        StartUpRig& rig = storage.rig;
        rig.start("QRV-7203");
        rig.startUp();
        const size_t first = rig.server().received().size();
        rig.server().setAutoAcknowledge(false);
        const std::vector<int64_t> expected = row.send(rig);

        // Hundreds of answers wait in the saved file.
        ASSERT_TRUE(rig.pumpUntil([&] {
            struct stat file {};
            return ::stat(rig.folder().messageQueue().c_str(), &file) == 0 && file.st_size > 8 * 1024;
        }, burstTimeout)) << "answers piled up in the queue file";
        rig.server().acknowledgeOwed();
        rig.server().setAutoAcknowledge(true);

        size_t scanned = first;
        std::vector<int64_t> answered;
        EXPECT_TRUE(rig.pumpUntil([&] {
            const std::vector<fleetsim::ReceivedPdu>& received = rig.server().received();
            for (; scanned < received.size(); ++scanned)
                if (received[scanned].message && row.answer(*received[scanned].message) >= 0)
                    answered.push_back(row.answer(*received[scanned].message));
            return answered.size() >= expected.size();
        }, burstTimeout)) << answered.size() << " of " << expected.size() << " answered";
        EXPECT_TRUE(answered == expected) << "every answer once, in order";
        EXPECT_EQ(ExitStatus::exited(0), rig.stop());
    }
}

} // namespace
} // namespace daemon_e2e
