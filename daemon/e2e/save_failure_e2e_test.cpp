// While the data files cannot be written, the fleet server hears no
// acknowledgement: it keeps its copy of every message the daemon could not
// store, so that neither a kill nor a dropped link loses one. The failed save
// is tried again about once a second, and the first one that succeeds lets
// every acknowledgement out. A final save that fails at the stop ends the
// daemon with status 1: the caller must hear that the data are not on disk.

#include "daemon/e2e/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/daemon_harness/rename_counter.h"
#include "testing/fleet_sim/node_codec.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using daemon_harness::RenameCounter;

const std::string deviceId = "QRV-7402";
constexpr uint32_t texts = 10;
constexpr uint64_t saveDelayMs = 10000;
constexpr uint64_t longestReconnectDelayMs = 45000;
// Room for the files as they are, and for no text message more.
constexpr size_t roomLeft = 200;
const std::string padding(300, '.');

class SaveFailureTest : public ::testing::Test {
protected:
    const std::vector<PeerMessage>& uiReceived() { return rig.navigationUi().received(); }

    // Activated, stopped in order: the files every test starts from.
    void prepare()
    {
        rig.start(deviceId);
        rig.startUp();
        ASSERT_EQ(ExitStatus::exited(0), rig.stop());
    }

    // Started on the files with the UI linked, under a file-size limit that
    // the files as they are fit: every save that adds a text fails. The limit
    // is inherited by the daemon and taken back here once it runs.
    void restartWithoutRoom()
    {
        const size_t largest =
            std::max(rig.folder().messageQueueBytes()->size(), rig.folder().databaseBytes()->size());
        ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &room_));
        limit_ = largest + roomLeft;
        rlimit tight = room_;
        tight.rlim_cur = static_cast<rlim_t>(limit_);
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &tight));
        try {
            rig.start(deviceId);
        } catch (...) {
            ::setrlimit(RLIMIT_FSIZE, &room_);
            throw;
        }
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &room_));
        rig.connectUi();
    }

    void giveRoom() { ASSERT_EQ(0, ::prlimit(rig.daemon().daemonPid(), RLIMIT_FSIZE, &room_, nullptr)); }

    void bringLinkUp()
    {
        const size_t logins = rig.server().messages(ids::LoginMsg).size();
        rig.setUpModem();
        rig.expectServerMessages(ids::LoginMsg, logins + 1);
    }

    // The server's texts, each too large for the room left; sent again, they
    // carry the same references.
    void serverSendsTexts()
    {
        for (uint32_t i = 1; i <= texts; ++i) {
            rig.server().send(serverText(800 + i, "stored " + std::to_string(i) + padding).setReference(900 + i), true);
            rig.pumpAll(std::chrono::milliseconds(20));
        }
    }

    // Everything the server sent before has been handled: the answer to an
    // echo, which needs no acknowledgement to leave, comes after it.
    void settle() { echoRoundTrip(true); }

    void echoRoundTrip(bool acknowledged)
    {
        fleetsim::Message echo(ids::EchoRequest);
        const uint32_t reference = ++echoReference_;
        echo.setReference(reference).set(1, fleetsim::Node::integer(reference));
        const size_t before = rig.server().messages(ids::EchoResponse).size();
        rig.server().send(echo, acknowledged);
        rig.expectServerMessages(ids::EchoResponse, before + 1);
    }

    // The first answer after a start takes a new block of references, which
    // must be stored before any answer leaves: taken while the files still
    // fit, it lets the echoes of settle() out while later saves fail. The
    // request asks for no acknowledgement, so that the link's count stays 0.
    void storeReferences() { echoRoundTrip(false); }

    // The sum of the acknowledgement units' counts on the link now up.
    uint32_t acknowledgedOnThisLink()
    {
        return rig.server().acknowledgedByDevice(rig.server().connections());
    }

    // The server's texts the UI was shown from index from on, each once.
    std::multiset<std::string> textsShown(size_t from)
    {
        std::multiset<std::string> shown;
        for (const PeerMessage& message : messagesOf(
                 {uiReceived().begin() + static_cast<std::ptrdiff_t>(from), uiReceived().end()}, ui::textMessageReceived))
            shown.insert(message.text("Msg_Text").value_or(""));
        return shown;
    }

    static std::multiset<std::string> allTexts()
    {
        std::multiset<std::string> all;
        for (uint32_t i = 1; i <= texts; ++i)
            all.insert("stored " + std::to_string(i) + padding);
        return all;
    }

    void killNow()
    {
        rig.daemon().signal(SIGKILL);
        ASSERT_TRUE(rig.daemon().waitForExit(stepTimeout).has_value());
    }

    // Started on the files with room and the server link down: the texts of
    // the inbox, which the UI is shown again before the answer to a request.
    std::multiset<std::string> inboxAfterRestart()
    {
        const size_t from = uiReceived().size();
        rig.start(deviceId);
        rig.connectUi();
        rig.sendToUi(uiAction(ui::requestFeaturesInfo, 77));
        EXPECT_TRUE(rig.pumpUntil([&] { return countOf(uiReceived(), ui::featuresInfo, from) > 0; }));
        return textsShown(from);
    }

    StartUpRig rig{daemon_harness::programUnderTest()};
    // The file size that restartWithoutRoom allowed.
    size_t limit_ = 0;

private:
    rlimit room_{};
    uint32_t echoReference_ = 7000;
};

TEST_F(SaveFailureTest, AcknowledgementsWaitForTheFirstSaveThatSucceedsRepeatsOnANewLinkIncluded)
{
    prepare();
    restartWithoutRoom();
    bringLinkUp();
    storeReferences();
    RenameCounter attempts(rig.folder().path(), RenameCounter::Counted::Creations);
    const auto began = std::chrono::steady_clock::now();
    const size_t shownFrom = uiReceived().size();

    serverSendsTexts();
    ASSERT_TRUE(rig.pumpUntil([&] { return textsShown(shownFrom).size() >= texts; }));
    // The retries fail as well, the save timer's too.
    rig.daemon().advanceClock(saveDelayMs);
    rig.pumpAll(std::chrono::milliseconds(1500));
    settle();
    EXPECT_EQ(0u, acknowledgedOnThisLink()) << "acknowledged while nothing could be saved";
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    const size_t tries = attempts.count("database.tmp");
    std::printf("%zu saves tried in %lld ms of failing storage\n", tries, static_cast<long long>(elapsed.count()));
    // One try when the texts came, one a second after, one for the clock
    // moved on, and a pass of the loop that had just begun.
    EXPECT_LE(tries, static_cast<size_t>(elapsed.count() / 1000) + 4)
        << "about one save a second, whatever the traffic";

    // The server gives up on the link and, on the next one, sends the same
    // units again: repeats, which wait for the first copies to be stored.
    const size_t states = countOf(uiReceived(), ui::connectionState);
    const uint32_t connections = rig.server().connections();
    const size_t logins = rig.server().messages(ids::LoginMsg).size();
    rig.server().dropConnection();
    ASSERT_TRUE(rig.pumpUntil([&] { return countOf(uiReceived(), ui::connectionState) > states; }));
    ASSERT_TRUE(rig.pumpUntil([&] {
        if (rig.server().connections() == connections)
            rig.daemon().advanceClock(longestReconnectDelayMs);
        return rig.server().messages(ids::LoginMsg).size() > logins;
    }));
    serverSendsTexts();
    settle();
    EXPECT_EQ(0u, acknowledgedOnThisLink()) << "a repeat acknowledged before its first copy was stored";

    giveRoom();
    ASSERT_TRUE(rig.pumpUntil([&] { return acknowledgedOnThisLink() >= texts + 1; }))
        << acknowledgedOnThisLink() << " acknowledged once there was room";
    rig.pumpAll(std::chrono::milliseconds(200));
    EXPECT_EQ(texts + 1, acknowledgedOnThisLink()) << "the repeats and the echo, once each";
    EXPECT_EQ(allTexts(), textsShown(shownFrom)) << "each text shown once";

    killNow();
    EXPECT_EQ(allTexts(), inboxAfterRestart());
}

TEST_F(SaveFailureTest, AKillWhileSavesFailLosesNothingTheServerStillHasEveryText)
{
    prepare();
    restartWithoutRoom();
    bringLinkUp();
    storeReferences();
    const size_t shownFrom = uiReceived().size();
    serverSendsTexts();
    ASSERT_TRUE(rig.pumpUntil([&] { return textsShown(shownFrom).size() >= texts; }));
    settle();
    EXPECT_EQ(0u, acknowledgedOnThisLink());
    killNow();

    // Never acknowledged, the texts are still the server's to send: on the
    // next link they arrive again, and are kept this time.
    EXPECT_TRUE(inboxAfterRestart().empty()) << "nothing could be stored";
    bringLinkUp();
    serverSendsTexts();
    ASSERT_TRUE(rig.pumpUntil([&] { return acknowledgedOnThisLink() >= texts; }));
    killNow();
    EXPECT_EQ(allTexts(), inboxAfterRestart());
}

// The UI's answers do not wait for the disk: the driver works on while the
// storage fails. The stop's save then fails too, and the caller hears it.
TEST_F(SaveFailureTest, AFinalSaveThatFailsEndsTheDaemonWithStatusOne)
{
    prepare();
    restartWithoutRoom();
    const size_t from = uiReceived().size();
    rig.sendToUi(uiAction(ui::sendTextMessage, 55).setStr("Text", "larger than allowed" + std::string(limit_, '.')));
    ASSERT_TRUE(rig.pumpUntil([&] { return countOf(uiReceived(), ui::acknowledge, from) > 0; }));
    EXPECT_EQ(1, number(messagesOf(uiReceived(), ui::acknowledge).back(), "Error"));

    EXPECT_EQ(ExitStatus::exited(1), rig.stop());
    // The limit cuts a write short, or refuses it: either way the file is named.
    const std::string text = rig.daemon().stderrText();
    EXPECT_EQ(0u, text.rfind("qrvd terminated abnormal: cannot save " + rig.folder().messageQueue() + ": ", 0)) << text;
    EXPECT_EQ(" !!!", text.substr(std::max<size_t>(text.size(), 4) - 4)) << "and nothing after it";
}

} // namespace
} // namespace daemon_e2e
