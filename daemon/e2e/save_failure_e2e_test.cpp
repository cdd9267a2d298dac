// While the data files cannot be written, the fleet server hears no
// acknowledgement: it keeps its copy of every message the daemon could not
// store, so that neither a kill nor a dropped link loses one. The driver
// hears no "done" either: the first action whose save fails waits for its
// answer, and the actions after it are refused until a save succeeds. The
// failed save is tried again about once a second, and the first one that
// succeeds lets every acknowledgement out. A final save that fails at the
// stop ends the daemon with status 1: the caller must hear that the data are
// not on disk; a reset waits for a save instead.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/daemon_harness/rename_counter.h"
#include "testing/fleet_sim/node_codec.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using daemon_harness::RenameCounter;

const std::string deviceId = "QRV-7402";
constexpr uint32_t texts = 10;
// Room for the files as they are, and for no text message more.
constexpr size_t roomLeft = 200;
const std::string padding(300, '.');

class SaveFailureTest : public ::testing::Test {
protected:
    // The server's texts carry references of their own, from 901 on, and
    // carry them again when sent again: the rig's keep apart.
    SaveFailureTest() { rig.takeReferencesFrom(7001); }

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
        const rlimit tight = tightLimit();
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

    // The same limit for the daemon running now.
    void takeRoom()
    {
        const rlimit tight = tightLimit();
        ASSERT_EQ(0, ::prlimit(rig.daemon().daemonPid(), RLIMIT_FSIZE, &tight, nullptr));
    }

    // A file-size limit that the files as they are fit, and no text more;
    // keeps the limit before it to give the room back.
    rlimit tightLimit()
    {
        const size_t largest =
            std::max(rig.folder().messageQueueBytes()->size(), rig.folder().databaseBytes()->size());
        EXPECT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &room_));
        limit_ = largest + roomLeft;
        rlimit tight = room_;
        tight.rlim_cur = static_cast<rlim_t>(limit_);
        return tight;
    }

    // The server stops taking connections and drops the one up.
    void takeLinkDown()
    {
        const size_t states = countOf(uiReceived(), ui::connectionState);
        rig.server().refuseConnections(true);
        rig.server().dropConnection();
        ASSERT_TRUE(rig.pumpUntil([&] { return countOf(uiReceived(), ui::connectionState) > states; }));
    }

    // A driver's text too large for the room left; its action id.
    uint32_t sendText()
    {
        const uint32_t id = ++actionId_;
        char text[32];
        std::snprintf(text, sizeof text, "driver text %u ", id);
        texts_[id] = std::string(text) + std::string(limit_, '.');
        rig.sendToUi(uiAction(ui::sendTextMessage, id).setStr("Text", texts_[id]));
        return id;
    }

    // The "Error" of the action's answer so far; -1 for none.
    int64_t answerTo(uint32_t actionId)
    {
        for (const PeerMessage& message : messagesOf(uiReceived(), ui::acknowledge))
            if (number(message, "ActionId") == actionId)
                return number(message, "Error");
        return -1;
    }

    bool awaitAnswer(uint32_t actionId)
    {
        return rig.pumpUntil([&] { return answerTo(actionId) != -1; });
    }

    // Everything the UI sent before has been handled: a request is answered
    // at once, whatever the storage does.
    void settleUi() { rig.perform(uiAction(ui::requestFeaturesInfo, 0)); }

    std::string textOf(uint32_t actionId) { return texts_[actionId]; }

    // The texts whose answer was done, and those refused.
    std::vector<std::string> textsAnswered(int64_t error)
    {
        std::vector<std::string> answered;
        for (const auto& entry : texts_)
            if (answerTo(entry.first) == error)
                answered.push_back(entry.second);
        return answered;
    }

    // The server's texts, each too large for the room left; sent again, they
    // carry the same references. The pump between two waits for nothing: it
    // spreads them over passes of the loop, as traffic that keeps coming.
    void serverSendsTexts()
    {
        for (uint32_t i = 1; i <= texts; ++i) {
            rig.server().send(serverText(800 + i, "stored " + std::to_string(i) + padding).setReference(900 + i), true);
            rig.pumpAll(std::chrono::milliseconds(20));
        }
    }

    // The same while saves fail, when the daemon writes the server neither
    // an acknowledgement nor anything that asks for one: a UI configuration
    // that changes nothing is handled behind what came before once the UI
    // is shown the features, and what the daemon wrote to the server by then
    // is there to read once a request of the UI is answered behind it.
    void settleWhileSavesFail()
    {
        const size_t from = uiReceived().size();
        fleetsim::Message configuration(ids::UICfgMsg);
        rig.serverSends(configuration.set(255, fleetsim::Node::integer(++configurations_)));
        ASSERT_TRUE(rig.pumpUntil([&] { return countOf(uiReceived(), ui::featuresInfo, from) > 0; }));
        settleUi();
        rig.server().pump(0);
    }

    // The first answer after a start takes a new block of references, which
    // must be stored before any answer leaves: taken while the files still
    // fit, it lets the rig's echoes out while later saves fail. The
    // request asks for no acknowledgement, so that the link's count stays 0.
    // The first answer after a wipe is saved out of the queue file once the
    // server acknowledges it: a second round trip, behind that acknowledgement
    // on the same stream, is back only once that save is done.
    void storeReferences()
    {
        rig.settle(false);
        rig.settle(false);
    }

    // The sum of the acknowledgement units' counts on the link now up.
    uint32_t acknowledgedOnThisLink()
    {
        return rig.server().acknowledgedByDevice(rig.server().connections());
    }

    // The server's texts among what the UI was shown, each once.
    static std::multiset<std::string> textsIn(const std::vector<PeerMessage>& shown)
    {
        std::multiset<std::string> texts;
        for (const PeerMessage& message : messagesOf(shown, ui::textMessageReceived))
            texts.insert(message.text("Msg_Text").value_or(""));
        return texts;
    }
    // Those shown from index from on.
    std::multiset<std::string> textsShown(size_t from)
    {
        return textsIn({uiReceived().begin() + static_cast<std::ptrdiff_t>(from), uiReceived().end()});
    }

    static std::multiset<std::string> allTexts()
    {
        std::multiset<std::string> all;
        for (uint32_t i = 1; i <= texts; ++i)
            all.insert("stored " + std::to_string(i) + padding);
        return all;
    }

    // Started on the files with room and the server link down: the texts of
    // the inbox, which the UI is shown again.
    std::multiset<std::string> inboxAfterRestart() { return textsIn(rig.restartOffline()); }

    StartUpRig rig{daemon_harness::programUnderTest()};
    // The file size that restartWithoutRoom allowed.
    size_t limit_ = 0;

private:
    rlimit room_{};
    uint32_t configurations_ = 7000;
    uint32_t actionId_ = 300;
    // The driver's texts by action id.
    std::map<uint32_t, std::string> texts_;
};

TEST_F(SaveFailureTest, AcknowledgementsWaitForTheFirstSaveThatSucceedsRepeatsOnANewLinkIncluded)
{
    prepare();
    restartWithoutRoom();
    rig.bringLinkUp();
    storeReferences();
    RenameCounter attempts(rig.folder().path(), RenameCounter::Counted::Creations);
    const auto began = std::chrono::steady_clock::now();
    const size_t shownFrom = uiReceived().size();

    serverSendsTexts();
    ASSERT_TRUE(rig.pumpUntil([&] { return textsShown(shownFrom).size() >= texts; }));
    // The retries fail as well, the save timer's too: each try begins with
    // a temporary file. The UI's answer leaves at the end of its pass, the
    // last text's or a later one: by then that pass has set its retry, which
    // the clock then moves past.
    settleUi();
    const auto tried = [&] { return attempts.count("message-queue.tmp") + attempts.count("database.tmp"); };
    const size_t triedBefore = tried();
    rig.daemon().advanceClock(saveDelayMs);
    ASSERT_TRUE(rig.pumpUntil([&] { return tried() >= triedBefore + 2; })) << "the timer's save and a retry";
    settleWhileSavesFail();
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
    settleWhileSavesFail();
    EXPECT_EQ(0u, acknowledgedOnThisLink()) << "a repeat acknowledged before its first copy was stored";

    giveRoom();
    ASSERT_TRUE(rig.pumpUntil([&] { return acknowledgedOnThisLink() >= texts + 1; }))
        << acknowledgedOnThisLink() << " acknowledged once there was room";
    // Every copy acknowledged: the pump shows that none is acknowledged twice.
    rig.pumpAll(std::chrono::milliseconds(200));
    EXPECT_EQ(texts + 1, acknowledgedOnThisLink()) << "the repeats and the configuration, once each";
    EXPECT_EQ(allTexts(), textsShown(shownFrom)) << "each text shown once";

    rig.killNow();
    EXPECT_EQ(allTexts(), inboxAfterRestart());
}

TEST_F(SaveFailureTest, AKillWhileSavesFailLosesNothingTheServerStillHasEveryText)
{
    prepare();
    restartWithoutRoom();
    rig.bringLinkUp();
    storeReferences();
    const size_t shownFrom = uiReceived().size();
    serverSendsTexts();
    ASSERT_TRUE(rig.pumpUntil([&] { return textsShown(shownFrom).size() >= texts; }));
    settleWhileSavesFail();
    EXPECT_EQ(0u, acknowledgedOnThisLink());
    // An answer to a text only in memory would come again, under a new
    // reference, when the server sends the text again.
    EXPECT_TRUE(workflowAnswers(rig.server().messages(), false).empty())
        << "a text only in memory answered received";
    rig.killNow();

    // Never acknowledged, the texts are still the server's to send: on the
    // next link they arrive again, and are kept this time.
    EXPECT_TRUE(inboxAfterRestart().empty()) << "nothing could be stored";
    rig.bringLinkUp();
    serverSendsTexts();
    ASSERT_TRUE(rig.pumpUntil([&] { return acknowledgedOnThisLink() >= texts; }));
    rig.killNow();
    EXPECT_EQ(allTexts(), inboxAfterRestart());
}

// The first text whose save fails, sent while the link is down, is not
// answered done: it lives in memory only. The stop's save then fails too,
// and the caller hears it.
TEST_F(SaveFailureTest, AFinalSaveThatFailsEndsTheDaemonWithStatusOne)
{
    prepare();
    restartWithoutRoom();
    const uint32_t unsaved = sendText();
    settleUi();
    EXPECT_EQ(-1, answerTo(unsaved)) << "answered while only in memory";

    EXPECT_EQ(ExitStatus::exited(1), rig.stop());
    // The limit cuts a write short, or refuses it: either way the file is
    // named, in the words of the start's checks.
    const std::string text = rig.daemon().stderrText();
    EXPECT_EQ(0u, text.rfind("qrvd terminated abnormal: cannot save at \"" + rig.folder().messageQueue() + "\": ", 0))
        << text;
    EXPECT_EQ(" !!!", text.substr(std::max<size_t>(text.size(), 4) - 4)) << "and nothing after it";
}

// How a run on a failing queue file ends: the storage comes back, a kill, a
// stop, or a reset the server asks for.
enum class Ending { StorageReturns, Kill, Stop, Reset };

class QueueFileFailureTest : public SaveFailureTest, public ::testing::WithParamInterface<Ending> {};

// The driver's texts only fill the queue file: it cannot be saved, while the
// database could be. The first text waits for its answer, the next ones are
// refused, and every text answered done reaches the server once the storage
// works, however the run ended; none refused does. The link is down, but
// for the reset, which comes over it: there the server never acknowledges
// the first text, which stays in the queue file, and the restart waits for
// a save that stores it.
TEST_P(QueueFileFailureTest, TextsAreRefusedAndEveryDoneTextReachesTheServer)
{
    const Ending ending = GetParam();
    prepare();
    rig.start(deviceId);
    rig.connectUi();
    rig.bringLinkUp();
    storeReferences();
    if (ending == Ending::Reset)
        rig.server().setAutoAcknowledge(false);
    else
        takeLinkDown();
    takeRoom();
    RenameCounter attempts(rig.folder().path(), RenameCounter::Counted::Creations);

    const uint32_t first = sendText();
    settleUi();
    std::vector<uint32_t> later;
    for (int i = 0; i < 3; ++i)
        later.push_back(sendText());
    for (uint32_t id : later) {
        ASSERT_TRUE(awaitAnswer(id));
        EXPECT_EQ(2, answerTo(id)) << "refused while the first text is not stored";
    }
    EXPECT_EQ(-1, answerTo(first)) << "answered while only in memory";
    EXPECT_LE(1u, attempts.count("message-queue.tmp"));
    EXPECT_EQ(0u, attempts.count("database.tmp")) << "a database saved over a queue file that failed";

    switch (ending) {
    case Ending::StorageReturns:
        giveRoom();
        ASSERT_TRUE(awaitAnswer(first));
        EXPECT_EQ(1, answerTo(first));
        {
            const uint32_t again = sendText();
            ASSERT_TRUE(awaitAnswer(again));
            EXPECT_EQ(1, answerTo(again)) << "carried out again once a save succeeded";
        }
        ASSERT_EQ(ExitStatus::exited(0), rig.stop());
        break;
    case Ending::Kill:
        rig.killNow();
        break;
    case Ending::Stop:
        EXPECT_EQ(ExitStatus::exited(1), rig.stop());
        break;
    case Ending::Reset: {
        fleetsim::Message reset(ids::ResetMsg);
        reset.setReference(7900).set(1, fleetsim::Node::boolean(false));
        rig.server().send(reset, true);
        settleWhileSavesFail();
        rig.daemon().advanceClock(3000);
        giveRoom();
        // The restart comes once a save has succeeded; the answers that save
        // lets out may go down with the link, the text goes all the same.
        ASSERT_TRUE(rig.pumpUntil([&] { return !rig.navigationUi().isConnected(); }));
        EXPECT_NE(2, answerTo(first));
        // Never acknowledged, the first text must come again from the file.
        rig.server().setAutoAcknowledge(true);
        rig.server().clearRecord();
        break;
    }
    }

    if (ending != Ending::Reset)
        rig.start(deviceId);
    rig.connectUi();
    rig.server().refuseConnections(false);
    rig.bringLinkUp();
    std::vector<std::string> done = textsAnswered(1);
    if (ending == Ending::Reset)
        done.push_back(textOf(first));
    EXPECT_TRUE(rig.pumpUntil([&] {
        const std::vector<std::string> arrived = driverTextsReceived(rig.server().messages());
        return std::all_of(done.begin(), done.end(), [&](const std::string& text) {
            return std::find(arrived.begin(), arrived.end(), text) != arrived.end();
        });
    })) << "a text answered done never reached the server";
    rig.settle();
    const std::vector<std::string> arrived = driverTextsReceived(rig.server().messages());
    for (const std::string& text : textsAnswered(2))
        EXPECT_EQ(arrived.end(), std::find(arrived.begin(), arrived.end(), text)) << "a refused text was sent";
}

std::string endingName(const ::testing::TestParamInfo<Ending>& info)
{
    static const char* const names[] = {"StorageReturns", "Kill", "Stop", "Reset"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Endings, QueueFileFailureTest,
                         ::testing::Values(Ending::StorageReturns, Ending::Kill, Ending::Stop, Ending::Reset),
                         endingName);

// The retry is due a second after the failure, not with the save timer: the
// clock moved by a second, the pass that answers a request tries again.
TEST_F(SaveFailureTest, AFailedSaveIsTriedAgainASecondLaterNotTen)
{
    prepare();
    restartWithoutRoom();
    RenameCounter attempts(rig.folder().path(), RenameCounter::Counted::Creations);
    sendText();
    settleUi();
    const size_t failed = attempts.count("message-queue.tmp");
    ASSERT_LE(1u, failed);

    rig.daemon().advanceClock(1000);
    settleUi();
    EXPECT_LT(failed, attempts.count("message-queue.tmp")) << "no try a second after the failure";
}

// A failed retry sets the next a second on: the passes within that second,
// however many, try no save.
TEST_F(SaveFailureTest, WhileSavesFailEachSecondHasOneTry)
{
    prepare();
    restartWithoutRoom();
    RenameCounter attempts(rig.folder().path(), RenameCounter::Counted::Creations);
    sendText();
    settleUi();
    size_t before = attempts.count("message-queue.tmp");
    for (int second = 1; second <= 2; ++second) {
        rig.daemon().advanceClock(1000);
        settleUi();
        const size_t tried = attempts.count("message-queue.tmp");
        EXPECT_LT(before, tried) << "no try at second " << second;
        before = tried;
        for (int pass = 0; pass < 5; ++pass)
            settleUi();
        EXPECT_EQ(tried, attempts.count("message-queue.tmp")) << "tries within second " << second;
    }
}

// The restart a reset asks for waits for a save that succeeds, however long
// the storage stays full after the restart's time has come: the daemon goes
// on, and restarts on its files once they can be written.
TEST_F(SaveFailureTest, AResetWaitsWhileTheStorageStaysFullPastItsTime)
{
    prepare();
    restartWithoutRoom();
    rig.bringLinkUp();
    storeReferences();
    // Never acknowledged, the text stays in the queue, which keeps failing.
    rig.server().setAutoAcknowledge(false);
    const uint32_t first = sendText();
    settleUi();
    fleetsim::Message reset(ids::ResetMsg);
    reset.setReference(7901).set(1, fleetsim::Node::boolean(false));
    rig.server().send(reset, true);
    settleWhileSavesFail();
    // The restart's time comes and goes, and so do retries, with no room.
    rig.daemon().advanceClock(3000);
    settleUi();
    for (int retry = 0; retry < 3; ++retry) {
        rig.daemon().advanceClock(1000);
        settleUi();
    }
    EXPECT_TRUE(rig.navigationUi().isConnected()) << "the daemon stopped without a save";
    EXPECT_EQ(-1, answerTo(first));

    giveRoom();
    rig.daemon().advanceClock(1000);
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.navigationUi().isConnected(); }));
    EXPECT_FALSE(rig.daemon().waitForExit(std::chrono::milliseconds(0)).has_value()) << "ended, not restarted";
    rig.server().setAutoAcknowledge(true);
    rig.server().clearRecord();
    rig.connectUi();
    rig.bringLinkUp();
    EXPECT_TRUE(rig.pumpUntil([&] {
        const std::vector<std::string> arrived = driverTextsReceived(rig.server().messages());
        return std::find(arrived.begin(), arrived.end(), textOf(first)) != arrived.end();
    })) << "the text the restart's save stored";
}

// The "done" held for a failed save belongs to the UI that asked: a UI that
// connects after it left never hears of an action it did not send.
TEST_F(SaveFailureTest, ANewUiIsNotSentTheAnswersOwedToTheOneThatLeft)
{
    prepare();
    restartWithoutRoom();
    const uint32_t first = sendText();
    settleUi();
    EXPECT_EQ(-1, answerTo(first));

    rig.navigationUi().disconnect();
    const size_t from = uiReceived().size();
    rig.connectUi();
    giveRoom();
    rig.daemon().advanceClock(1000);
    // The retry runs at the end of the pass that answers the request; an
    // action carried out again shows it succeeded.
    settleUi();
    const uint32_t again = sendText();
    ASSERT_TRUE(rig.pumpUntil([&] { return answerTo(again) == 1; }));
    settleUi();
    for (size_t i = from; i < uiReceived().size(); ++i)
        EXPECT_FALSE(hasId(uiReceived()[i], ui::acknowledge) && number(uiReceived()[i], "ActionId") == first)
            << "answered to a UI that never asked";
}

} // namespace
} // namespace daemon_e2e
