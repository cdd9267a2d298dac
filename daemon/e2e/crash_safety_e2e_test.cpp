// The daemon killed at random moments, saves included, and saves that fail
// for want of room: the database and message-queue files must always hold a
// complete save, the last one or the one before, never a part of one.

#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/random_seed.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/polling.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/daemon_harness/rename_counter.h"
#include "testing/fleet_sim/node_codec.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using daemon_harness::isRegularFile;

const std::string deviceId = "QRV-7201";

using Bytes = std::vector<uint8_t>;

// A little-endian reader over a file's bytes that fails on every short read,
// written apart from the daemon's own loader so that both must agree.
class FileReader {
public:
    explicit FileReader(const Bytes& bytes) : bytes_(bytes) {}

    bool expectText(const std::string& text)
    {
        if (left() < text.size() || !std::equal(text.begin(), text.end(), bytes_.begin() + position_))
            return false;
        position_ += text.size();
        return true;
    }
    std::optional<uint32_t> u32()
    {
        if (left() < 4)
            return std::nullopt;
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | bytes_[position_ + i];
        position_ += 4;
        return value;
    }
    std::optional<Bytes> take(uint32_t n)
    {
        if (left() < n)
            return std::nullopt;
        Bytes taken(bytes_.begin() + position_, bytes_.begin() + position_ + n);
        position_ += n;
        return taken;
    }
    size_t left() const { return bytes_.size() - position_; }

private:
    const Bytes& bytes_;
    size_t position_ = 0;
};

struct QueuedMessage {
    uint32_t flag;
    Bytes message;
    bool operator==(const QueuedMessage& other) const { return flag == other.flag && message == other.message; }
};

// The entries of a message-queue file; nullopt unless it is complete: its id,
// the count, per entry the flag and the message record (the record type's
// header before the first), and nothing after.
std::optional<std::vector<QueuedMessage>> decodeQueue(const Bytes& bytes)
{
    FileReader reader(bytes);
    if (!reader.expectText(std::string("QRVMQ-1\x04", 8)))
        return std::nullopt;
    const std::optional<uint32_t> count = reader.u32();
    if (!count)
        return std::nullopt;
    std::vector<QueuedMessage> entries;
    for (uint32_t i = 0; i < *count; ++i) {
        const std::optional<uint32_t> flag = reader.u32();
        if (!flag || (i == 0 && !reader.expectText(std::string("\x01\x00", 2))))
            return std::nullopt;
        const std::optional<uint32_t> capacity = reader.u32();
        const std::optional<uint32_t> length = reader.u32();
        const std::optional<uint32_t> growth = reader.u32();
        if (!capacity || !length || !growth || *length > *capacity)
            return std::nullopt;
        std::optional<Bytes> message = reader.take(*length);
        if (!message)
            return std::nullopt;
        entries.push_back({*flag, std::move(*message)});
    }
    if (reader.left() != 0)
        return std::nullopt;
    return entries;
}

class CrashSafetyTest : public ::testing::Test {
protected:
    size_t uiCount(int8_t id, size_t from = 0) { return countOf(rig.navigationUi().received(), id, from); }

    // Activated, with inboxSize server texts in the inbox, stopped cleanly:
    // the files every later round starts from.
    void prepare(uint32_t inboxSize)
    {
        rig.start(deviceId);
        rig.startUp();
        for (uint32_t id = 1; id <= inboxSize; ++id)
            rig.server().send(serverText(id, "text " + std::to_string(id)).setReference(1000 + id), true);
        ASSERT_TRUE(rig.pumpUntil([&] { return uiCount(ui::textMessageReceived) >= inboxSize; }));
        ASSERT_EQ(ExitStatus::exited(0), rig.stop());
    }

    // Starts on the files with the UI only, so the server link stays down and
    // every driver text waits in the send queue; until the inbox is shown
    // again. The UI asks for nothing: every answer it gets is one to the
    // round's actions.
    void restartOffline(size_t inboxSize)
    {
        rig.restartOffline([&](const std::vector<PeerMessage>& shown) {
            return countOf(shown, ui::textMessageReceived) >= inboxSize;
        });
    }

    void sendDriverText(const std::string& text)
    {
        rig.sendToUi(uiAction(ui::sendTextMessage, ++actionId_).setStr("Text", text));
    }

    // A new driver: it arms the save, which writes both files, and queues a
    // report for the server.
    void changeDriver(uint32_t driverId)
    {
        rig.sendToUi(uiAction(ui::setDriverId, ++actionId_).setUint32("DriverId", driverId));
    }

    std::vector<QueuedMessage> queueOnDisk()
    {
        const std::optional<Bytes> bytes = rig.folder().messageQueueBytes();
        if (!bytes)
            throw std::runtime_error("no message-queue file");
        const std::optional<std::vector<QueuedMessage>> entries = decodeQueue(*bytes);
        if (!entries)
            throw std::runtime_error("the message-queue file is not a complete save");
        return *entries;
    }

    bool databaseIsComplete()
    {
        const std::optional<Bytes> bytes = rig.folder().databaseBytes();
        return bytes && FileReader(*bytes).expectText(std::string("QRVDB-1\x04", 8));
    }

    StartUpRig rig{daemon_harness::programUnderTest()};
    uint32_t actionId_ = 0;
};

TEST_F(CrashSafetyTest, KillsAtRandomMomentsLeaveTheLastCompleteSaveOrTheOneBefore)
{
    const uint32_t seed = seedFromEnvironment("QRVD_CRASH_SEED");
    std::mt19937 random(seed);
    SCOPED_TRACE("QRVD_CRASH_SEED=" + std::to_string(seed));
    constexpr uint32_t inboxSize = 20;
    constexpr int kills = 30;
    prepare(inboxSize);
    std::vector<QueuedMessage> saved = queueOnDisk();
    const size_t savedAtStart = saved.size();
    ASSERT_TRUE(databaseIsComplete());

    uint32_t textsSent = 0;
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        restartOffline(inboxSize);
        const size_t roundStart = rig.navigationUi().received().size();
        const int texts = std::uniform_int_distribution<int>(1, 6)(random);
        // The timed pumps of a round wait for no event: they put the kill at
        // a random moment of the daemon's work.
        for (int i = 0; i < texts; ++i) {
            sendDriverText("driver text " + std::to_string(++textsSent) + std::string(random() % 300, '.'));
            rig.pumpAll(std::chrono::milliseconds(random() % 4));
        }
        changeDriver(static_cast<uint32_t>(kill + 1));
        // Mostly the kill falls into or right after a save of everything sent.
        if (random() % 4 != 0) {
            ASSERT_TRUE(rig.pumpUntil([&] { return uiCount(ui::acknowledge, roundStart) >= size_t(texts) + 1; }));
            rig.daemon().advanceClock(saveDelayMs);
        }
        rig.pumpAll(std::chrono::milliseconds(random() % 30));
        rig.killNow();

        ASSERT_TRUE(isRegularFile(rig.folder().messageQueue()) && isRegularFile(rig.folder().database()));
        ASSERT_TRUE(databaseIsComplete());
        const std::vector<QueuedMessage> now = queueOnDisk();
        // Nothing is acknowledged while the link is down: a later save only
        // adds driver texts behind those of the one before.
        ASSERT_GE(now.size(), saved.size());
        ASSERT_TRUE(std::equal(saved.begin(), saved.end(), now.begin())) << "an earlier entry changed";
        saved = now;
    }
    EXPECT_GT(saved.size(), savedAtStart) << "no save completed in " << kills << " rounds";

    // The daemon started on the last files shows the inbox and logs in
    // without a new activation.
    restartOffline(inboxSize);
    rig.bringLinkUp();
    EXPECT_EQ(2u, rig.server().messages(ids::LoginMsg).size());
    EXPECT_EQ(1u, rig.server().messages(ids::ActivationRequestMsg).size());
}

// Saves fail while the files may not grow; the daemon runs on, the files keep
// the last complete save, and the next save once room is back writes them
// and lets the driver's answers out.
TEST_F(CrashSafetyTest, SavesFailingForWantOfRoomKeepThePreviousFilesUntilTheyCanBeWritten)
{
    constexpr uint32_t inboxSize = 4;
    prepare(inboxSize);
    const std::vector<QueuedMessage> before = queueOnDisk();
    const std::optional<Bytes> databaseBefore = rig.folder().databaseBytes();

    // The limit is inherited by the daemon and taken back here once it runs;
    // the saved files fit, any of the texts below alone does not: each is
    // saved as soon as it is taken.
    const size_t largest = std::max(rig.folder().messageQueueBytes()->size(), databaseBefore->size());
    rlimit original;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &original));
    rlimit tight = original;
    tight.rlim_cur = static_cast<rlim_t>(largest + 400);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &tight));
    try {
        restartOffline(inboxSize);
    } catch (...) {
        ::setrlimit(RLIMIT_FSIZE, &original);
        throw;
    }
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &original));

    const size_t roundStart = rig.navigationUi().received().size();
    const uint32_t roundFirstAction = actionId_ + 1;
    // A save tried, failed or not, begins with a temporary file.
    daemon_harness::RenameCounter created(rig.folder().path(), daemon_harness::RenameCounter::Counted::Creations);
    const auto savesTried = [&] { return created.count("database.tmp") + created.count("message-queue.tmp"); };
    // A request is answered at once, whatever the storage does, at the end
    // of its pass: the actions sent before it have been handled, and a pass
    // whose save failed has set its retry for a second later.
    const auto handled = [&] { rig.perform(uiAction(ui::requestFeaturesInfo, 0)); };
    for (int i = 0; i < 3; ++i)
        sendDriverText("waits for room " + std::to_string(i) + std::string(tight.rlim_cur, '.'));
    changeDriver(7);
    handled();
    ASSERT_LT(0u, savesTried()) << "the first text's save not tried";
    // The clock moved past the retry's second: the pass the signal wakes
    // tries again, and fails again.
    for (int retry = 0; retry < 2; ++retry) {
        const size_t tried = savesTried();
        rig.daemon().advanceClock(saveDelayMs);
        ASSERT_TRUE(rig.pumpUntil([&] { return savesTried() > tried; })) << "no save tried again";
        handled();
    }
    // Saves have failed: the pump shows that the daemon runs on and that
    // nothing of it reaches the disk.
    rig.pumpAll(std::chrono::milliseconds(500));
    ASSERT_FALSE(rig.daemon().waitForExit(std::chrono::milliseconds(0)).has_value()) << "the daemon stopped";
    EXPECT_EQ(before, queueOnDisk());
    EXPECT_TRUE(databaseIsComplete());
    // What failed to reach the disk waits in memory, and so does its "done":
    // the actions of the pass whose save failed first are answered once a
    // save succeeds, those after it are refused at once. The answers to the
    // requests are none of them.
    const auto answersOfTheRound = [&] {
        std::vector<PeerMessage> answers;
        for (const PeerMessage& answer :
             messagesOf({rig.navigationUi().received().begin() + static_cast<std::ptrdiff_t>(roundStart),
                         rig.navigationUi().received().end()},
                        ui::acknowledge))
            if (number(answer, "ActionId") >= roundFirstAction && number(answer, "ActionId") <= actionId_)
                answers.push_back(answer);
        return answers;
    };
    for (const PeerMessage& answer : answersOfTheRound())
        EXPECT_EQ(actionRefused, answer.number("Error", FieldType::Uint32)) << "done while only in memory";

    // Room again: the next save writes what waited, and the answers follow.
    ASSERT_EQ(0, ::prlimit(rig.daemon().daemonPid(), RLIMIT_FSIZE, &original, nullptr));
    rig.daemon().advanceClock(saveDelayMs);
    EXPECT_TRUE(rig.pumpUntil([&] { return answersOfTheRound().size() >= 4; }));
    const std::vector<PeerMessage> answers = answersOfTheRound();
    EXPECT_EQ(4u, answers.size());
    size_t done = 0;
    for (const PeerMessage& answer : answers)
        done += answer.number("Error", FieldType::Uint32) == actionDone ? 1 : 0;
    EXPECT_LE(1u, done) << "the first text";
    EXPECT_TRUE(rig.pumpUntil([&] { return queueOnDisk().size() >= before.size() + done; }))
        << "the message of every action answered done";
    EXPECT_TRUE(databaseIsComplete());
    EXPECT_EQ(ExitStatus::exited(0), rig.stop());
}

} // namespace
} // namespace daemon_e2e
