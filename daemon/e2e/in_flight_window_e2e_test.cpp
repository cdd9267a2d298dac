// A server that acknowledges rarely while the driver sends text after text:
// the daemon keeps at most its window of messages written and not yet
// acknowledged, its memory and its message-queue file stay flat, and every
// text it accepted reaches the server in order once the server acknowledges.
// And a link's own login does not outlive the run that sent it.

#include "testing/daemon_rig/process_memory.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"
#include "testing/fleet_sim/pdu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;

const std::string deviceId = "QRV-7230";
// Its id, 0x04 and a count of 0.
constexpr size_t emptyQueueFile = 12;

class InFlightWindowTest : public ::testing::Test {
protected:
    // The driver sends count texts, all of one length; waits for the answers
    // and keeps the texts answered as done, in order.
    void sendTexts(uint32_t count)
    {
        // Answers to the start-up's own actions are no answers to texts.
        if (texts_.empty())
            uiScanned_ = rig.navigationUi().received().size();
        for (uint32_t i = 0; i < count; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "driver text %06u ", ++actionId_);
            texts_.push_back(std::string(text) + std::string(textPadding_, '.'));
            rig.sendToUi(uiAction(ui::sendTextMessage, actionId_).setStr("Text", texts_.back()));
            // A few at a time, so that neither link has to hold a burst.
            if (i % 50 == 49)
                awaitAnswers();
        }
        awaitAnswers();
    }

    // Pumps until every action up to the last one sent is answered; records
    // the texts accepted.
    void awaitAnswers()
    {
        ASSERT_TRUE(pump([&] { return answered_ == actionId_; })) << "answers up to action " << actionId_;
    }

    // Pumps every peer until done, taking the UI's answers and watching the
    // number of messages the server has not acknowledged.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = stepTimeout)
    {
        return rig.pumpUntil([&] {
            takeAnswers();
            mostInFlight_ = std::max(mostInFlight_, rig.server().acknowledgementsOwed());
            return done();
        }, timeout);
    }

    void takeAnswers()
    {
        const std::vector<PeerMessage>& received = rig.navigationUi().received();
        for (; uiScanned_ < received.size(); ++uiScanned_) {
            const PeerMessage& message = received[uiScanned_];
            if (!hasId(message, ui::acknowledge))
                continue;
            const int64_t action = number(message, "ActionId");
            if (action <= 0 || static_cast<uint32_t>(action) > texts_.size())
                continue;
            answered_ = std::max(answered_, static_cast<uint32_t>(action));
            if (number(message, "Error") == actionDone)
                accepted_.push_back(texts_[static_cast<size_t>(action) - 1]);
            else
                ++refused_;
        }
    }

    std::vector<std::string> textsReceived() { return driverTextsReceived(rig.server().messages()); }

    size_t queueFileSize() { return rig.folder().messageQueueBytes().value_or(std::vector<uint8_t>()).size(); }

    // The message-queue file after the save that the next timer expiry runs.
    size_t queueFileSizeAfterSave()
    {
        rig.daemon().advanceClock(saveDelayMs);
        rig.pumpAll(std::chrono::milliseconds(300));
        return queueFileSize();
    }

    NoAllocatorQuarantine noQuarantine;
    StartUpRig rig{daemon_harness::programUnderTest()};
    const bool emulated_ = !daemon_harness::programUnderTest().emulator.empty();
    const uint32_t textPadding_ = emulated_ ? 40 : 200;
    uint32_t actionId_ = 0;
    uint32_t answered_ = 0;
    size_t uiScanned_ = 0;
    std::vector<std::string> texts_;
    std::vector<std::string> accepted_;
    uint32_t refused_ = 0;
    uint32_t mostInFlight_ = 0;
};

TEST_F(InFlightWindowTest, ASlowServerHoldsTheDaemonAtItsWindowAndGetsEveryAcceptedTextInOrder)
{
    rig.start(deviceId);
    rig.startUp();
    // The first text carries the reference that empties the server's
    // history: it goes alone, until it is acknowledged.
    sendTexts(1);
    ASSERT_TRUE(pump([&] { return textsReceived().size() == 1 && rig.server().acknowledgementsOwed() == 0; }));
    rig.server().setAutoAcknowledge(false);

    // More than the window and the send queue hold together: the rest is refused.
    sendTexts(inFlightWindow + sendQueueLimit + 100);
    ASSERT_TRUE(pump([&] { return rig.server().acknowledgementsOwed() == inFlightWindow; }))
        << rig.server().acknowledgementsOwed() << " in flight";
    // At the window: the pump shows that nothing goes past it.
    rig.pumpAll(std::chrono::milliseconds(300));
    EXPECT_EQ(inFlightWindow, rig.server().acknowledgementsOwed());
    EXPECT_GE(refused_, 100u);
    const size_t fileAtTheBound = queueFileSizeAfterSave();
    const uint64_t peakAtTheBound = peakResidentKb(rig.daemon().pid());
    ASSERT_GT(fileAtTheBound, 0u);
    ASSERT_GT(peakAtTheBound, 0u);

    // Now and then the server acknowledges a few; as many new texts go out,
    // no more, and the driver's further texts fill the room they left.
    const int rounds = emulated_ ? 3 : 6;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        rig.server().acknowledge(100);
        sendTexts(150);
        ASSERT_TRUE(pump([&] { return rig.server().acknowledgementsOwed() == inFlightWindow; }));
        EXPECT_LE(queueFileSizeAfterSave(), fileAtTheBound + fileAtTheBound / 20);
    }
    EXPECT_EQ(inFlightWindow, mostInFlight_) << "at most the window unacknowledged";
    const uint64_t peakGrowth = peakResidentKb(rig.daemon().pid()) - peakAtTheBound;
    RecordProperty("queue_file_bytes_at_the_bound", std::to_string(fileAtTheBound));
    RecordProperty("peak_resident_kb_at_the_bound", std::to_string(peakAtTheBound));
    RecordProperty("peak_resident_growth_kb", std::to_string(peakGrowth));
    EXPECT_LT(peakGrowth, 512u) << "kB more at the peak than at the bound";
    EXPECT_GT(statusKb(rig.daemon().pid(), "VmRSS"), 0u);

    // The server catches up: every accepted text, once, in the order accepted.
    rig.server().setAutoAcknowledge(true);
    rig.server().acknowledgeOwed();
    EXPECT_TRUE(pump([&] { return textsReceived().size() >= accepted_.size(); }));
    EXPECT_EQ(accepted_, textsReceived());
    EXPECT_EQ(rig.server().messages(ids::DVTextMessageMsg).size(), accepted_.size()) << "none twice";
    EXPECT_EQ(1u, rig.server().connections()) << "the link held throughout";
    // The acknowledgements alone arm a save: a crash now would send nothing again.
    // Read only after the clock has moved on, the last of them arms a timer
    // that runs its 10 s in real time: the pump waits long enough for that.
    EXPECT_TRUE(pump([&] { return rig.server().acknowledgementsOwed() == 0; }));
    rig.daemon().advanceClock(saveDelayMs);
    EXPECT_TRUE(pump([&] { return queueFileSize() == emptyQueueFile; })) << queueFileSize() << " bytes";
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());
}

// The server's login answer and its text arrive together, so that the pass
// that saves for the text finds the daemon's login still queued. Killed after
// that save, the daemon must not send that login again on the next link.
TEST_F(InFlightWindowTest, ALoginQueuedAtACrashIsNotSentAgainAfterTheRestart)
{
    rig.start(deviceId);
    rig.startUp();
    rig.server().dropConnection();
    rig.server().setAnswerLogin(false);
    const size_t loginsBefore = rig.server().count(fleetsim::PduType::Login);
    const uint32_t connections = rig.server().connections();
    ASSERT_TRUE(pump([&] {
        // Past the retry delay, once the daemon has seen the drop.
        if (rig.server().connections() == connections)
            rig.daemon().advanceClock(longestReconnectDelayMs);
        return rig.server().count(fleetsim::PduType::Login) > loginsBefore;
    }));

    const fleetsim::Bytes login = fleetsim::frame(fleetsim::loginPdu("", 3600));
    const fleetsim::Bytes text =
        fleetsim::frame(fleetsim::dataPdu(fleetsim::encode(serverText(7, "saved with the login").setReference(70)), true));
    fleetsim::Bytes both = login;
    both.insert(both.end(), text.begin(), text.end());
    const size_t acksBefore = rig.server().count(fleetsim::PduType::Ack);
    rig.server().sendRaw(both);
    ASSERT_TRUE(pump([&] { return rig.server().count(fleetsim::PduType::Ack) > acksBefore; }))
        << "the text is acknowledged, so it is saved";
    rig.killNow();
    ASSERT_TRUE(pump([&] { return !rig.server().connected(); }));

    rig.server().setAnswerLogin(true);
    const uint32_t connection = rig.server().connections() + 1;
    rig.start(deviceId);
    rig.connectUi();
    rig.setUpModem();
    const auto ofThisLink = [&](uint16_t id) {
        size_t count = 0;
        for (const fleetsim::ReceivedPdu& received : rig.server().received())
            count += received.connection == connection && received.message && received.message->id() == id;
        return count;
    };
    ASSERT_TRUE(pump([&] { return ofThisLink(ids::LoginMsg) >= 1 && ofThisLink(ids::TextMessageWorkflowMsg) >= 1; }))
        << "logged in, and the text's report sent again from the file";
    // Logged in, the report sent again: the pump shows that no second login follows.
    rig.pumpAll(std::chrono::milliseconds(500));
    EXPECT_EQ(1u, ofThisLink(ids::LoginMsg));
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());
}

} // namespace
} // namespace daemon_e2e
