// Wiping the data: a database of another device, a wipe that cannot delete a
// file, another SIM card with the identifier gone by the restart, and the
// server's reset with its wipe flag: what it refuses, what it leaves to the
// restart, and its copy sent again.

#include "daemon/e2e/data_on_memory_folder.h"
#include "testing/daemon_rig/device_namespace.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/polling.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;

fleetsim::Message resetWithWipe(uint32_t reference)
{
    fleetsim::Message reset(ids::ResetMsg);
    reset.setReference(reference).set(1, fleetsim::Node::boolean(true));
    return reset;
}

// The "Error" of the UI's answer to the action so far; -1 for none.
int64_t answerTo(StartUpRig& rig, uint32_t actionId)
{
    for (const PeerMessage& message : messagesOf(rig.navigationUi().received(), ui::acknowledge))
        if (number(message, "ActionId") == actionId)
            return number(message, "Error");
    return -1;
}

// The daemon's "received" answers to the server's order.
size_t receivedAnswersTo(StartUpRig& rig, int64_t orderId)
{
    const std::vector<WorkflowAnswer> answers = workflowAnswers(rig.server().messages(), true);
    return static_cast<size_t>(std::count(answers.begin(), answers.end(), WorkflowAnswer{orderId, 0}));
}

// The data files on a small file system of their own, which a test can fill
// or turn read-only under the running daemon; room enough for the start,
// which keeps room for the largest queue file twice.
struct SmallStorage : DataOnMemoryFolder {
    SmallStorage() : DataOnMemoryFolder("mode=0755,size=5m") {}
};

class WipeTest : public ::testing::Test {
protected:
    StartUpRig rig{daemon_harness::programUnderTest()};
};

TEST_F(WipeTest, ADatabaseOfAnotherDeviceIsDeletedAndTheDaemonStartsAfresh)
{
    rig.start("QRV-OLD");
    rig.startUp();
    ASSERT_EQ(ExitStatus::exited(0), rig.stop());

    rig.start("QRV-NEW");
    ASSERT_TRUE(daemon_harness::waitUntil(
        [&] { return !rig.folder().databaseBytes() && !rig.folder().messageQueueBytes(); }, stepTimeout));
    // The restarted daemon has forgotten the activation and asks again.
    rig.startUp();
    const std::vector<fleetsim::Message> requests = rig.server().messages(ids::ActivationRequestMsg);
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("QRV-NEW", requests.back().at(1).asString());
}

// The message names the file that is left, so that whoever reads it knows
// what to remove.
TEST(WipeFailureTest, AWipeThatCannotDeleteAFileEndsTheDaemonNamingTheFile)
{
    struct Storage {
        StartUpRig rig{daemon_harness::programUnderTest()};
        std::unique_ptr<MemoryFolder> memory; // goes before the rig's folder
    };
    const struct {
        const char* what;
        // Before the start: where the files go.
        std::function<void(Storage&)> place;
        // Once the daemon runs (at the start the fault would end it): makes
        // the fault; the file the message must name.
        std::function<std::string(Storage&)> fail;
        int errorNumber;
        bool databaseDeleted;
    } rows[] = {
        {"a folder at the message queue's path", [](Storage&) {},
         [](Storage& s) {
             const std::string queue = s.rig.folder().messageQueue();
             std::filesystem::remove(queue);
             std::filesystem::create_directory(queue);
             return queue;
         },
         EISDIR, true},
        {"a data folder turned read-only",
         [](Storage& s) {
             const std::string data = s.rig.folder().file("data");
             std::filesystem::create_directory(data);
             s.memory = std::make_unique<MemoryFolder>(data);
             s.rig.folder().placeDatabase(data + "/database");
             s.rig.folder().placeMessageQueue(data + "/message-queue");
         },
         [](Storage& s) {
             s.memory->makeReadOnly();
             return s.rig.folder().database(); // the first one deleted
         },
         EROFS, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Storage storage;
        StartUpRig& rig = storage.rig;
        row.place(storage);
        rig.start("QRV-7005");
        rig.startUp();
        const std::string path = row.fail(storage);

        // Another SIM card has the data wiped.
        rig.modemManager().disconnect();
        rig.openModemDialogue();
        rig.answerParameter("SIMid", "8949022099999999999");
        rig.answerParameter("LUP", SimCard().lup);
        const auto status = rig.daemon().waitForExit(stepTimeout);
        ASSERT_TRUE(status.has_value()) << "restarting on the same data again and again";
        EXPECT_EQ(ExitStatus::exited(1), *status);
        EXPECT_EQ("qrvd terminated abnormal: cannot delete \"" + path + "\": " + std::strerror(row.errorNumber) + " !!!",
                  rig.daemon().stderrText());
        EXPECT_EQ(!row.databaseDeleted, rig.folder().databaseBytes().has_value());
    }
}

TEST_F(WipeTest, AnotherSimCardWipesAndAnIdentifierGoneByTheRestartEndsTheDaemon)
{
    rig.start("QRV-7005");
    rig.startUp();
    rig.daemon().advanceClock(saveDelayMs); // the activation's save
    ASSERT_TRUE(daemon_harness::waitUntil([&] { return rig.folder().databaseBytes().has_value(); }, stepTimeout));

    // The modem manager comes back with another SIM card.
    rig.modemManager().disconnect();
    rig.openModemDialogue();
    rig.answerParameter("SIMid", "8949022099999999999");
    // Seen through the daemon's own root, as it sees the file.
    std::filesystem::remove("/proc/" + std::to_string(rig.daemon().pid()) + "/root/mnt/flash/sysfile/id");
    rig.answerParameter("LUP", SimCard().lup);

    const auto status = rig.daemon().waitForExit(stepTimeout);
    ASSERT_TRUE(status.has_value()) << "a restarted daemon idles without an identifier";
    EXPECT_EQ(ExitStatus::exited(1), *status);
    EXPECT_EQ("qrvd terminated abnormal: cannot determine device id !!!", rig.daemon().stderrText());
    EXPECT_FALSE(rig.folder().databaseBytes().has_value());
    EXPECT_FALSE(rig.folder().messageQueueBytes().has_value());
}

// Once the server has asked for a reset with a wipe, whatever the driver
// does would be deleted with the files before it reaches the server: the
// action is refused, not answered done.
TEST_F(WipeTest, ADriverTextAfterAResetWithAWipeIsRefused)
{
    rig.start("QRV-7005");
    rig.startUp();
    const uint32_t acknowledged = rig.server().acknowledgedByDevice();
    rig.server().send(resetWithWipe(50), true);
    // Acknowledged once handled: the wipe is pending.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.server().acknowledgedByDevice() > acknowledged; }));

    rig.sendToUi(uiAction(ui::sendTextMessage, 400).setStr("Text", "deleted before it leaves"));
    const auto answer = rig.navigationUi().waitForMessage(
        [](const PeerMessage& message) {
            return hasId(message, ui::acknowledge) && number(message, "ActionId") == 400;
        },
        stepTimeout);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(actionRefused, number(*answer, "Error"));
}

// The server's data units behind a reset that wipes are neither handled nor
// acknowledged: the server sends them again after the restart, and they are
// handled once, on the wiped files.
TEST_F(WipeTest, WhatFollowsAResetWithAWipeComesAgainAfterTheRestart)
{
    rig.start("QRV-7005");
    rig.startUp();
    const uint32_t acknowledged = rig.server().acknowledgedByDevice();
    rig.server().send(resetWithWipe(50), true);
    const fleetsim::Message order = serverOrder(901, false).setReference(51);
    rig.server().send(order, true);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.server().acknowledgedByDevice() > acknowledged; }));
    rig.daemon().advanceClock(3000);
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.navigationUi().isConnected(); })) << "restarted";
    EXPECT_EQ(acknowledged + 1, rig.server().acknowledgedByDevice(1)) << "the order was acknowledged";
    EXPECT_EQ(0u, countOf(rig.navigationUi().received(), ui::orderReceived)) << "shown before the wipe";

    rig.connectUi();
    rig.setUpModem();
    rig.activate();
    rig.server().send(order, true);
    const PeerMessage shown = rig.expectUiMessage(ui::orderReceived);
    EXPECT_EQ(901, number(shown, "Order_Id"));
    rig.settle();
    EXPECT_EQ(1u, receivedAnswersTo(rig, 901));
}

// Storage that fails holds the "done" of a driver's text until a save
// stores it; a wipe that comes first stores nothing: the driver hears that
// the text was refused, and the server never gets it. Read-only storage
// keeps the files from being deleted too, which ends the daemon.
TEST(WipeStorageTest, ADoneHeldForASaveIsRefusedWhenAWipeComesFirst)
{
    const struct {
        const char* what;
        std::function<void(SmallStorage&)> fail;
        bool wipeFails;
    } rows[] = {
        {"storage full", [](SmallStorage& s) { s.fill(); }, false},
        {"storage read-only", [](SmallStorage& s) { s.memory->makeReadOnly(); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SmallStorage storage;
        StartUpRig& rig = storage.rig;
        rig.start("QRV-7005");
        rig.startUp();
        row.fail(storage);

        const uint32_t text = rig.sendAction(uiAction(ui::sendTextMessage, 0).setStr("Text", "never stored"));
        // Answered at once, behind the text: its save has failed.
        rig.perform(uiAction(ui::requestFeaturesInfo, 0));
        ASSERT_EQ(-1, answerTo(rig, text)) << "answered while only in memory";

        rig.server().send(resetWithWipe(50), true);
        ASSERT_TRUE(rig.pumpUntil([&] { return answerTo(rig, text) != -1; }));
        EXPECT_EQ(actionRefused, answerTo(rig, text));
        rig.daemon().advanceClock(3000);
        if (row.wipeFails) {
            EXPECT_EQ(ExitStatus::exited(1), rig.awaitExit());
            EXPECT_EQ("qrvd terminated abnormal: cannot delete \"" + rig.folder().database() +
                          "\": Read-only file system !!!",
                      rig.daemon().stderrText());
        } else {
            ASSERT_TRUE(rig.pumpUntil([&] { return !rig.navigationUi().isConnected(); })) << "restarted";
            rig.connectUi();
        }
        EXPECT_TRUE(driverTextsReceived(rig.server().messages()).empty()) << "the refused text reached the server";
    }
}

// The acknowledgement of a reset that wipes may go down with the link; the
// server then sends the reset again. The daemon knows it after its wipe, also
// after a kill, and takes the copy for the repeat it is: one wipe. Storage
// full when the reset comes is freed by the wipe.
TEST(WipeStorageTest, AResetSentAgainAfterItsWipeDoesNotWipeASecondTime)
{
    const struct {
        const char* what;
        std::function<void(SmallStorage&)> prepare;
    } rows[] = {
        {"storage as it is", [](SmallStorage&) {}},
        {"storage full", [](SmallStorage& s) { s.fill(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SmallStorage storage;
        StartUpRig& rig = storage.rig;
        rig.start("QRV-7005");
        rig.startUp();
        row.prepare(storage);
        uint32_t acknowledged = rig.server().acknowledgedByDevice();
        rig.server().send(resetWithWipe(50), true);
        // Handled once acknowledged; the server sends it again below as if the
        // acknowledgement had gone down with the link, which the daemon cannot
        // tell apart.
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.server().acknowledgedByDevice() > acknowledged; }));
        rig.daemon().advanceClock(3000);
        ASSERT_TRUE(rig.pumpUntil([&] { return !rig.navigationUi().isConnected(); })) << "restarted";
        // The wiped run stores the reset's reference before it takes the UI.
        rig.connectUi();
        ASSERT_TRUE(rig.folder().databaseBytes().has_value());
        rig.killNow();
        storage.unfill();

        rig.start("QRV-7005");
        rig.startUp();
        acknowledged = rig.server().acknowledgedByDevice();
        rig.server().send(resetWithWipe(50), true);
        rig.server().send(serverOrder(902, false).setReference(52), true);
        rig.expectUiMessage(ui::orderReceived);
        EXPECT_TRUE(rig.pumpUntil([&] { return rig.server().acknowledgedByDevice() >= acknowledged + 2; }))
            << "the repeat acknowledged";
        ASSERT_EQ(ExitStatus::exited(0), rig.stop());
        EXPECT_TRUE(rig.folder().databaseBytes().has_value()) << "wiped a second time";
    }
}

} // namespace
} // namespace daemon_e2e
