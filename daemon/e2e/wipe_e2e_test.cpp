// Wiping the data: a database of another device, a wipe that cannot delete a
// file, and another SIM card with the identifier gone by the restart.

#include "testing/daemon_rig/device_namespace.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/polling.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;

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
    fleetsim::Message reset(ids::ResetMsg);
    reset.setReference(50).set(1, fleetsim::Node::boolean(true));
    rig.server().send(reset, true);
    // Handled behind the reset: the reset is pending.
    fleetsim::Message echo(ids::EchoRequest);
    echo.setReference(51).set(1, fleetsim::Node::integer(51));
    rig.server().send(echo, true);
    rig.expectServerMessages(ids::EchoResponse, 1);

    rig.sendToUi(uiAction(ui::sendTextMessage, 400).setStr("Text", "deleted before it leaves"));
    const auto answer = rig.navigationUi().waitForMessage(
        [](const PeerMessage& message) {
            return hasId(message, ui::acknowledge) && number(message, "ActionId") == 400;
        },
        stepTimeout);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(actionRefused, number(*answer, "Error"));
}

} // namespace
} // namespace daemon_e2e
