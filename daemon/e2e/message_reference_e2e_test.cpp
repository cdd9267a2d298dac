// The references of the daemon's acknowledged messages: the server drops a
// message whose reference it has seen, so a reference given to a second
// message loses that message while it is reported delivered. Kills right
// after answers and reports that nothing saved must not bring a reference
// back, and a reference whose block could not be saved must not leave.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/restart_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/daemon_harness/rename_counter.h"
#include "testing/fleet_sim/node_codec.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using fleetsim::Node;

const std::string deviceId = "QRV-7402";

class MessageReferenceTest : public ::testing::Test {
protected:
    // A power change from the UI, reported to the server.
    void powerReported()
    {
        const size_t before = server().messages(ids::PowerReportMsg).size();
        powerOn_ = !powerOn_;
        rig.rig().sendToUi(powerEvent(powerOn_));
        rig.rig().expectServerMessages(ids::PowerReportMsg, before + 1);
    }

    // Every reference the server received on an acknowledged data unit with
    // the messages it came with; a message sent again after a restart comes
    // with its own reference, any other must not.
    void expectNoReferenceOnTwoMessages(size_t atLeast)
    {
        std::map<uint32_t, fleetsim::Bytes> seen;
        size_t references = 0;
        for (const fleetsim::ReceivedPdu& received : server().received()) {
            if (!received.pdu || received.pdu->type != fleetsim::PduType::DataAck || !received.message)
                continue;
            const std::optional<uint32_t> reference = received.message->reference();
            if (!reference)
                continue;
            ++references;
            const auto first = seen.emplace(*reference, received.pdu->payload);
            EXPECT_TRUE(first.first->second == received.pdu->payload)
                << "reference " << *reference << " on two messages, the second a "
                << fleetsim::messageName(received.message->id());
        }
        EXPECT_GE(references, atLeast);
    }

    // A restarted daemon's first message takes the first reference of a new
    // block; the kill comes between the two files of the save that stores
    // it, after the queue file's.
    bool killedBetweenTheFilesOfANewBlocksSave()
    {
        rig.startActivated();
        rig.settle();
        if (rig.rig().stop() != ExitStatus::exited(0))
            return false;
        rig.restartOffline();
        rig.killAtRename(2);
        rig.sendAction(uiAction(ui::sendTextMessage, 0).setStr("Text", "the first of a block"));
        return rig.killedInsideASave();
    }

    fleetsim::FleetServer& server() { return rig.rig().server(); }

    RestartRig rig{daemon_harness::programUnderTest(), deviceId};

private:
    bool powerOn_ = false;
};

TEST_F(MessageReferenceTest, NoReferenceComesBackAfterKillsThatFollowAnAnswerAndAReport)
{
    rig.startActivated();
    rig.serverSends(powerReportConfiguration(3));
    rig.rig().expectServerMessages(ids::ConfigurationAckMsg, 1);
    for (int kill = 0; kill < 4; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        if (kill > 0) {
            rig.restartOffline();
            rig.bringLinkUp();
        }
        rig.settle(); // an answer, which changes nothing stored
        powerReported();
        rig.killNow();
    }
    rig.restartOffline();
    rig.bringLinkUp();
    rig.settle(); // an answer, which changes nothing stored
    powerReported();
    expectNoReferenceOnTwoMessages(10);
}

// The first reference after a start opens a new block, which the pass saves
// before anything carrying it leaves; while the database cannot be written
// the answer waits, and the save that succeeds lets it out.
TEST_F(MessageReferenceTest, AReferenceWhoseBlockIsNotSavedWaitsForTheSave)
{
    rig.startActivated();
    rig.settle();
    rig.killNow();
    // A kill that cut a save short leaves its temporary file, which only the
    // next save of the database would remove.
    const std::string inTheWay = rig.rig().folder().database() + ".tmp";
    ::unlink(inTheWay.c_str());

    // A folder in the way of the database's temporary file fails every save
    // from here on, the queue file's rename too, which waits for the
    // database's new file. Planted
    // once qrvd runs, since at the start it ends qrvd, and once a save under
    // way has renamed its own temporary file away.
    rig.restartOffline();
    ASSERT_TRUE(rig.rig().pumpUntil([&] { return ::mkdir(inTheWay.c_str(), 0700) == 0; }));
    rig.bringLinkUp();
    const size_t before = server().messages(ids::EchoResponse).size();
    daemon_harness::RenameCounter created(rig.rig().folder().path(), daemon_harness::RenameCounter::Counted::Creations);
    fleetsim::Message echo(ids::EchoRequest);
    echo.set(1, Node::integer(77));
    rig.serverSends(echo);
    // The pass that takes the echo saves: the queue's new file is written.
    ASSERT_TRUE(rig.rig().pumpUntil([&] { return created.count("message-queue.tmp") > 0; }));
    // The answer would follow the save at once: the pump shows that it does not.
    rig.rig().pumpAll(std::chrono::milliseconds(1000));
    EXPECT_EQ(before, server().messages(ids::EchoResponse).size()) << "the answer left before its block was saved";

    ASSERT_EQ(0, ::rmdir(inTheWay.c_str()));
    rig.rig().daemon().advanceClock(saveDelayMs);
    rig.rig().expectServerMessages(ids::EchoResponse, before + 1);
    rig.killNow();
    rig.restartOffline();
    rig.bringLinkUp();
    rig.settle(); // an answer, which changes nothing stored
    expectNoReferenceOnTwoMessages(3);
}

// A kill between the two files of the save that stores a new block: the
// queue file holds a message with the block's first reference, the database
// the number before the block. The restarted daemon must not hand that
// reference to another message.
TEST_F(MessageReferenceTest, AQueueSavedAheadOfTheDatabaseKeepsItsReferencesFromComingBack)
{
    ASSERT_TRUE(killedBetweenTheFilesOfANewBlocksSave());

    rig.restartOffline();
    ASSERT_EQ(actionDone, rig.perform(uiAction(ui::sendTextMessage, 0).setStr("Text", "after the restart")));
    rig.bringLinkUp();
    rig.rig().expectServerMessages(ids::DVTextMessageMsg, 2);
    expectNoReferenceOnTwoMessages(3);
}

// Two kills, each between the two files of a save. The first leaves a queue
// file holding a reference past the database's number. The restart sends
// that message, the server acknowledges it, and the second kill comes
// between the save of a queue file that no longer holds it and the
// database's: the database must already know the reference was used.
TEST_F(MessageReferenceTest, TwoKillsBetweenTheFilesOfTwoSavesHandNoReferenceOutTwice)
{
    ASSERT_TRUE(killedBetweenTheFilesOfANewBlocksSave());

    rig.restartOffline();
    rig.killAtRename(2);
    // The link comes up and the text goes; a save it makes, or that of the
    // text's acknowledgement, is killed between its two files. The server
    // need not have read the text by then: the kill resets the link, which
    // may discard it unread, and the queue file then sends it again.
    rig.bringLinkUp();
    ASSERT_TRUE(rig.killedInsideASave());

    rig.restartOffline();
    ASSERT_EQ(actionDone, rig.perform(uiAction(ui::sendTextMessage, 0).setStr("Text", "after two kills")));
    rig.bringLinkUp();
    rig.rig().expectServerMessages(ids::DVTextMessageMsg, 2);
    expectNoReferenceOnTwoMessages(3);
}

} // namespace
} // namespace daemon_e2e
