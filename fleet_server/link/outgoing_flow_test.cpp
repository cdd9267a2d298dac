#include "fleet_server/link/outgoing_flow.h"

#include "fleet_server/link/queue_file.h"
#include "fleet_server/thrown_text.h"
#include "runtime/sync_calls_for_tests.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrin {
namespace detail {
namespace {

using Next = OutgoingFlow::Next;

// A message whose two bytes are its number: the reference a server keeps.
QueueEntry numbered(uint32_t number, uint32_t flag = 0, Origin origin = Origin::Own, bool startsHistory = false)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
    auto message = boost::make_shared<Buffer>(2, 200);
    message->append(bytes, sizeof bytes);
    return QueueEntry{flag, message, origin, startsHistory};
}

uint32_t numberOf(const QueueEntry& entry)
{
    return static_cast<uint32_t>(entry.message->data()[0]) << 8 | entry.message->data()[1];
}

class OutgoingFlowTest : public ::testing::Test {
protected:
    ~OutgoingFlowTest() override { ::unlink(path.c_str()); }

    // Writes whatever may go now; the numbers of the messages written.
    std::vector<uint32_t> writeAll()
    {
        std::vector<uint32_t> written;
        for (Next next = flow.next(); next.kind != Next::Nothing; next = flow.next()) {
            if (next.kind == Next::Message)
                written.push_back(numberOf(*next.message));
            flow.written(next);
        }
        return written;
    }
    void queueNumbered(uint32_t from, uint32_t to, Origin origin = Origin::Own)
    {
        for (uint32_t i = from; i < to; ++i)
            flow.queue(numbered(i, 0, origin), true);
    }
    static std::vector<uint32_t> range(uint32_t from, uint32_t to)
    {
        std::vector<uint32_t> numbers;
        for (uint32_t i = from; i < to; ++i)
            numbers.push_back(i);
        return numbers;
    }

    // Memory-backed where there is such a folder: the tests save with sync.
    const std::string path = (::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm/") : ::testing::TempDir()) +
                             "outgoing-flow-queue-" + std::to_string(::getpid());
    OutgoingFlow flow;
};

TEST_F(OutgoingFlowTest, OnlyTheDevicesOwnMessagesMeetTheLimitAndAnswersWaitBeyondIt)
{
    // Two answers per message of a burst far larger than the limit.
    queueNumbered(0, 4 * OutgoingFlow::ownLimit, Origin::Answer);
    EXPECT_FALSE(flow.isOwnQueueFull());
    queueNumbered(5000, 5000 + OutgoingFlow::ownLimit);
    EXPECT_TRUE(flow.isOwnQueueFull());
    EXPECT_EQ(test::thrownText<std::runtime_error>([&] { flow.queue(numbered(9999), true); }),
              "to many outstanding messages");
    flow.queue(numbered(9999, 0, Origin::Answer), true);
    EXPECT_EQ(flow.waiting().size(), 5 * OutgoingFlow::ownLimit + 1);

    // Written answers leave no room for the device's own messages; its own
    // written ones do.
    EXPECT_EQ(writeAll(), range(0, OutgoingFlow::window));
    EXPECT_TRUE(flow.isOwnQueueFull());
    OutgoingFlow flow2;
    flow2.queue(numbered(1), true);
    flow2.queue(numbered(2, 0, Origin::Answer), true);
    for (uint32_t i = 3; i <= OutgoingFlow::ownLimit + 1; ++i)
        flow2.queue(numbered(i), true);
    EXPECT_TRUE(flow2.isOwnQueueFull());
    flow2.written(flow2.next());
    EXPECT_FALSE(flow2.isOwnQueueFull());

    // Plain messages go only on a live link, and not past its loss.
    flow.queue(numbered(7, 1, Origin::Answer), false);
    flow.queue(numbered(8, 1, Origin::Answer), true);
    EXPECT_EQ(flow.waiting().size(), 5 * OutgoingFlow::ownLimit + 2 - OutgoingFlow::window);
    flow.linkLost();
    EXPECT_EQ(flow.waiting().size(), 5 * OutgoingFlow::ownLimit + 1);
    EXPECT_EQ(numberOf(flow.waiting().front()), 0u) << "what was in flight goes first again";
}

// The window counts the acknowledged messages the stored file still holds:
// only a synced save lets them go, and the flow asks for it only when it
// opens the window.
TEST_F(OutgoingFlowTest, AcknowledgedMessagesKeepTheWindowUntilASyncedSave)
{
    queueNumbered(0, 100);
    EXPECT_EQ(writeAll(), range(0, OutgoingFlow::window));
    EXPECT_FALSE(flow.saveDue()) << "a save keeps what is in flight";
    flow.acknowledged(5);
    EXPECT_TRUE(writeAll().empty());
    EXPECT_FALSE(flow.saveDue()) << "a full window waits for the acknowledgements of the units in flight";
    flow.save(path, true); // the owner's save for other changes
    EXPECT_EQ(writeAll(), range(OutgoingFlow::window, OutgoingFlow::window + 5));
    flow.acknowledged(OutgoingFlow::window);
    EXPECT_TRUE(flow.saveDue());
    flow.save(path, false);
    EXPECT_TRUE(writeAll().empty()) << "not on the disk yet";
    flow.save(path, true);
    EXPECT_FALSE(flow.saveDue());
    EXPECT_EQ(writeAll(), range(OutgoingFlow::window + 5, 2 * OutgoingFlow::window + 5));

    // Below the window, acknowledgements ask for no save.
    OutgoingFlow slow;
    for (uint32_t i = 0; i < 10; ++i) {
        slow.queue(numbered(i), true);
        slow.written(slow.next());
    }
    slow.acknowledged(3);
    EXPECT_FALSE(slow.saveDue());
    EXPECT_EQ(slow.windowTaken(), 10u);
}

// saveBatch units acknowledged and still in the file make a save due while
// the window has room, so that one save covers at least that many.
TEST_F(OutgoingFlowTest, ASaveIsDueOnceABatchOfAcknowledgedUnitsIsStillInTheFile)
{
    constexpr uint32_t written = OutgoingFlow::window - 2;
    queueNumbered(0, written);
    writeAll();
    flow.acknowledged(OutgoingFlow::saveBatch - 1);
    EXPECT_FALSE(flow.saveDue());
    flow.acknowledged(1);
    EXPECT_TRUE(flow.saveDue());
    queueNumbered(written, 100);
    EXPECT_EQ(writeAll(), range(written, OutgoingFlow::window)) << "the window has room while the save waits";
    flow.save(path, true);
    EXPECT_FALSE(flow.saveDue());
    EXPECT_EQ(writeAll(), range(OutgoingFlow::window, OutgoingFlow::window + OutgoingFlow::saveBatch));
}

// A server that acknowledges in groups of the window's size, and what it
// owes once the device has paused for as long as a save takes, while passes
// that take in the server's data units save now and then between two units
// written (each cutting a group short: the server pauses during the save).
// Every save the window asks for still lets go of a batch: a save for the
// few acknowledged in a full window would split it into two groups that the
// server acknowledges apart, each with a save of its own, burst-long.
TEST_F(OutgoingFlowTest, EverySaveTheWindowAsksForCoversABatchWhenTheServerAcknowledgesInGroups)
{
    constexpr uint32_t answers = 40 * OutgoingFlow::window;
    constexpr uint32_t betweenOtherSaves = 100;
    queueNumbered(0, answers, Origin::Answer);
    uint32_t owed = 0; // written, not yet acknowledged by the server
    std::deque<uint32_t> toDevice; // acknowledgements on their way
    uint32_t written = 0, acknowledged = 0, acknowledgedInFile = 0;
    uint32_t windowSaves = 0, otherSaves = 0;
    std::vector<uint32_t> shortSaves; // the acknowledged units of each window save short of a batch
    const auto serverAcknowledgesOwed = [&] {
        if (owed != 0)
            toDevice.push_back(owed);
        owed = 0;
    };
    const auto save = [&] {
        flow.save(path, true);
        acknowledgedInFile = 0;
        serverAcknowledgesOwed();
    };
    while (acknowledged < answers) {
        const uint32_t before = written;
        for (Next next = flow.next(); next.kind == Next::Message; next = flow.next()) {
            flow.written(next);
            if (++owed == OutgoingFlow::window)
                serverAcknowledgesOwed();
            if (++written % betweenOtherSaves == 0) {
                save();
                ++otherSaves;
            }
        }
        ASSERT_LE(flow.windowTaken(), OutgoingFlow::window);
        if (written == before && toDevice.empty()) {
            ASSERT_NE(owed, 0u) << "the window waits for nothing the server owes, " << acknowledged << " acknowledged";
            serverAcknowledgesOwed();
        }
        for (; !toDevice.empty(); toDevice.pop_front()) {
            acknowledged += flow.acknowledged(toDevice.front());
            acknowledgedInFile += toDevice.front();
        }
        if (flow.saveDue()) {
            if (acknowledgedInFile < OutgoingFlow::saveBatch)
                shortSaves.push_back(acknowledgedInFile);
            ++windowSaves;
            save();
        }
    }
    EXPECT_EQ(std::vector<uint32_t>(), shortSaves) << windowSaves << " saves asked for by the window";
    EXPECT_LE(windowSaves + otherSaves, answers / 16) << "at most one save per 16 answers";
}

// After a load, any of the file's first units may have units of earlier runs
// that no file holds accepted behind it, as many as leave it among the
// server's last `window`: the window starts at one unit and grows by one for
// each loaded unit a synced save lets go of, whole once all are or once
// window - 1 are. A save of a window whose units are all acknowledged doubles
// it, so that a backlog of any length is whole again after five such saves.
TEST_F(OutgoingFlowTest, AfterALoadTheWindowDoublesWithEachSaveOfItsAcknowledgedUnits)
{
    const struct {
        uint32_t loaded;
        std::vector<size_t> rounds; // the units written in each round trip
    } cases[] = {
        {1, {1, OutgoingFlow::window}},
        {5, {1, 2, 4, OutgoingFlow::window}},
        {OutgoingFlow::window - 1, {1, 2, 4, 8, 16, OutgoingFlow::window}},
        {OutgoingFlow::window, {1, 2, 4, 8, 16, OutgoingFlow::window}},
        {400, {1, 2, 4, 8, 16, OutgoingFlow::window}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("loaded " + std::to_string(c.loaded));
        MessageQueue file;
        for (uint32_t i = 0; i < c.loaded; ++i)
            file.push_back(numbered(i));
        saveMessageQueue(path, {}, file, false);
        OutgoingFlow restarted;
        restarted.load(path);
        for (uint32_t i = 1000; i < 1100; ++i)
            restarted.queue(numbered(i), true);
        std::vector<size_t> rounds;
        std::vector<size_t> probes;
        uint32_t number = 0;
        uint32_t newest = 0;
        while (rounds.size() < c.rounds.size()) {
            size_t written = 0;
            probes.push_back(0);
            for (Next next = restarted.next(); next.kind == Next::Message; next = restarted.next()) {
                if (next.probe) {
                    ++probes.back();
                    EXPECT_EQ(numberOf(*next.message), newest) << "the newest in flight";
                    restarted.written(next);
                    continue;
                }
                ASSERT_EQ(numberOf(*next.message), number < c.loaded ? number : 1000 + number - c.loaded);
                newest = numberOf(*next.message);
                restarted.written(next);
                ++number;
                ++written;
            }
            rounds.push_back(written);
            ASSERT_LE(restarted.windowTaken(), OutgoingFlow::window);
            restarted.acknowledged(static_cast<uint32_t>(written + probes.back()));
            if (rounds.size() == 1) {
                ASSERT_TRUE(restarted.saveDue());
                restarted.save(path, false);
                EXPECT_EQ(restarted.next().kind, Next::Nothing) << "an unsynced save stores nothing";
            }
            if (written < OutgoingFlow::window) {
                EXPECT_TRUE(restarted.saveDue()) << "the window waits for the save";
            }
            restarted.save(path, true);
        }
        EXPECT_EQ(rounds, c.rounds);
        // Each round that the window holds short ends with a probe, for a
        // server that acknowledges a unit only once the next comes.
        std::vector<size_t> expectedProbes(c.rounds.size() - 1, 1);
        expectedProbes.push_back(0);
        EXPECT_EQ(probes, expectedProbes);
        EXPECT_FALSE(restarted.saveDue());
    }
}

// A probe takes no place in the window, keeps no acknowledgement time-out
// running alone, reaches no file and is forgotten with the link; a unit that
// empties the server's history is never probed, as it is new every time.
TEST_F(OutgoingFlowTest, AProbeIsKeptInNoFileAndForgottenWithTheLinkAndNeverCopiesAHistoryStart)
{
    MessageQueue file;
    for (uint32_t i = 0; i < 3; ++i)
        file.push_back(numbered(i));
    saveMessageQueue(path, {}, file, false);
    flow.load(path);
    EXPECT_EQ(writeAll(), (std::vector<uint32_t>{0, 0}));
    flow.acknowledged(1);
    EXPECT_TRUE(flow.nothingInFlight());
    ASSERT_TRUE(flow.saveDue());
    flow.save(path, true);
    EXPECT_EQ(writeAll(), (std::vector<uint32_t>{1, 2})) << "a window of two beside the probe still in flight";
    flow.save(path, true);
    MessageQueue saved;
    loadMessageQueue(path, saved);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(numberOf(saved[0]), 1u);
    EXPECT_EQ(numberOf(saved[1]), 2u);
    flow.linkLost();
    ASSERT_EQ(flow.waiting().size(), 2u);
    EXPECT_EQ(numberOf(flow.waiting().front()), 1u);

    OutgoingFlow restarted;
    restarted.load(path);
    restarted.markHistoryStarts([](const Buffer& message) { return message.data()[1] == 1; });
    for (Next next = restarted.next(); next.kind != Next::Nothing; next = restarted.next()) {
        EXPECT_FALSE(next.probe);
        restarted.written(next);
    }
}

// After a load, a window with units still in flight waits for their
// acknowledgements, as any full window does, except once every loaded unit
// is acknowledged: that save opens all of it.
TEST_F(OutgoingFlowTest, AfterALoadAPartlyAcknowledgedWindowWaitsUnlessTheLoadedUnitsAreAllIn)
{
    MessageQueue file;
    for (uint32_t i = 0; i < 5; ++i)
        file.push_back(numbered(i));
    saveMessageQueue(path, {}, file, false);
    flow.load(path);
    queueNumbered(1000, 1100);
    EXPECT_EQ(writeAll(), (std::vector<uint32_t>{0, 0})) << "the unit and its probe";
    flow.acknowledged(2);
    flow.save(path, true);
    EXPECT_EQ(writeAll(), (std::vector<uint32_t>{1, 2, 2}));
    flow.acknowledged(1);
    EXPECT_FALSE(flow.saveDue()) << "one unit still in flight";
    flow.acknowledged(2);
    flow.save(path, true);
    EXPECT_EQ(writeAll(), (std::vector<uint32_t>{3, 4, 1000, 1001, 1001}));
    flow.acknowledged(1);
    EXPECT_FALSE(flow.saveDue());
    flow.acknowledged(1);
    ASSERT_TRUE(flow.saveDue()) << "the last loaded unit acknowledged";
    flow.save(path, true);
    EXPECT_EQ(writeAll(), range(1002, 1002 + OutgoingFlow::window - 2)) << "the whole window, two in flight";
}

// A message of size bytes; its first byte tells it.
QueueEntry sized(uint32_t size, uint8_t first, Origin origin = Origin::Own)
{
    auto message = boost::make_shared<Buffer>(size, 200);
    for (uint32_t i = 0; i < size; ++i) {
        const uint8_t byte = static_cast<uint8_t>(first + i);
        message->append(&byte, 1);
    }
    return QueueEntry{0, message, origin, false};
}

// Large messages meet the bounds by their bytes, long before their count.
TEST_F(OutgoingFlowTest, LargeMessagesMeetTheBoundsByTheirBytes)
{
    constexpr uint32_t size = 32 * 1024;
    constexpr uint32_t taken = size + OutgoingFlow::entryOverhead;
    uint32_t own = 0;
    while (!flow.isOwnQueueFull())
        flow.queue(sized(size, static_cast<uint8_t>(own++)), true);
    EXPECT_EQ(own, (OutgoingFlow::ownRoom + taken - 1) / taken) << "the device's own";
    EXPECT_THROW(flow.queue(sized(1, 0), true), std::runtime_error);

    for (uint8_t i = 0; i < 20; ++i)
        flow.queue(sized(size, i, Origin::Answer), true);
    EXPECT_EQ(writeAll().size(), (OutgoingFlow::windowRoom + taken - 1) / taken) << "in flight";
    EXPECT_FALSE(flow.saveDue()) << "the window waits for the acknowledgements of what is in flight";
    flow.acknowledged(OutgoingFlow::window);
    EXPECT_TRUE(flow.saveDue()) << "all acknowledged: the save opens the window";
    flow.save(path, true);
    EXPECT_EQ(writeAll().size(), (OutgoingFlow::windowRoom + taken - 1) / taken) << "the window again";
}

// While the server acknowledges, the answers waiting are held to the
// backlog's room; toward a server that has acknowledged none of the units in
// flight since they reached it, they may take the whole room: such a server
// may wait for the daemon to acknowledge its burst first.
TEST_F(OutgoingFlowTest, TheAnswersTakeTheWholeRoomOnlyWhileTheServerAcknowledgesNothing)
{
    constexpr uint32_t size = 4 * 1024;
    constexpr uint32_t taken = size + OutgoingFlow::entryOverhead;
    uint8_t next = 0;
    const auto answer = [&] { flow.queue(sized(size, next++, Origin::Answer), true); };
    answer();
    writeAll();
    while (flow.answerBytesWaiting() < OutgoingFlow::answerBacklog)
        answer();
    EXPECT_TRUE(flow.takesDataUnit()) << "one unit in flight, none acknowledged";
    while (flow.takesDataUnit())
        answer();
    EXPECT_EQ(flow.answerBytesWaiting(), (OutgoingFlow::answerRoom + taken - 1) / taken * taken);
    EXPECT_FALSE(flow.takesHeldUnits());

    flow.acknowledged(1);
    writeAll();
    EXPECT_FALSE(flow.takesDataUnit()) << "acknowledged since: the backlog's room";
    EXPECT_FALSE(flow.takesHeldUnits());
    // The server acknowledges each window, and a save lets it go.
    const auto drainTo = [&](uint32_t bytes) {
        while (flow.answerBytesWaiting() > bytes) {
            const Next unit = flow.next();
            if (unit.kind == Next::Nothing) {
                flow.acknowledged(OutgoingFlow::window);
                flow.save(path, true);
            } else {
                flow.written(unit);
            }
        }
    };
    drainTo(OutgoingFlow::answerBacklog - 1);
    EXPECT_TRUE(flow.takesDataUnit());
    EXPECT_FALSE(flow.takesHeldUnits());
    drainTo(OutgoingFlow::answerBacklog / 2);
    EXPECT_TRUE(flow.takesHeldUnits()) << "half the backlog's room free";
}

// The data units the owner takes in are bounded by the answers waiting; the
// file's content changes only with what it holds, and only a synced save
// writes it.
TEST_F(OutgoingFlowTest, AnswersWaitingBoundTheDataUnitsTakenAndOnlyContentChangesTheFile)
{
    // Counted in the bytes the file holds: each numbered message takes 18.
    const uint32_t justBelowTheRoom = (OutgoingFlow::answerBacklog + 17) / 18 - 1;
    queueNumbered(0, justBelowTheRoom, Origin::Answer);
    queueNumbered(5000, 5010);
    EXPECT_TRUE(flow.takesDataUnit()) << "the device's own messages do not count";
    flow.queue(numbered(4999, 0, Origin::Answer), true);
    EXPECT_FALSE(flow.takesDataUnit());
    flow.written(flow.next());
    EXPECT_TRUE(flow.takesDataUnit());
    EXPECT_EQ(flow.answerBytesWaiting(), justBelowTheRoom * 18);

    EXPECT_TRUE(flow.fileChanged()) << "never saved";
    flow.save(path, false);
    EXPECT_TRUE(flow.fileChanged()) << "not on the disk";
    sync_calls::recorded.clear();
    flow.save(path, true);
    EXPECT_TRUE(sync_calls::replacedCrashSafely(path)) << "counted as stored only once on the storage";
    EXPECT_FALSE(flow.fileChanged());
    flow.written(flow.next());
    EXPECT_FALSE(flow.fileChanged()) << "the oldest waiting unit moved into flight: the same file";
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"acknowledged", [&] { flow.acknowledged(1); }},
        {"queued", [&] { flow.queue(numbered(7000), true); }},
        {"a plain message written", [&] {
             flow.hold(true);
             flow.queue(numbered(7001, 1), true);
             flow.save(path, true);
             flow.written(flow.next());
             flow.hold(false);
         }},
        {"the link lost", [&] { flow.linkLost(); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        flow.save(path, true);
        c.change();
        EXPECT_TRUE(flow.fileChanged());
    }
}

// A loaded file keeps no origin: the owner marks the answers, which take no
// place of the device's own.
TEST_F(OutgoingFlowTest, LoadedAnswersTakeNoPlaceOfTheDevicesOwn)
{
    MessageQueue file;
    for (uint32_t i = 0; i < OutgoingFlow::ownLimit + 10; ++i)
        file.push_back(numbered(i, 0, Origin::Answer));
    file.push_back(numbered(9000));
    saveMessageQueue(path, {}, file, false);
    flow.load(path);
    EXPECT_TRUE(flow.isOwnQueueFull()) << "unmarked, every loaded message counts as the device's own";
    flow.markAnswers([](const Buffer& message) { return message.data()[0] != 0x23; });
    EXPECT_EQ(flow.ownPlacesFree(), OutgoingFlow::ownLimit - 1);
    EXPECT_EQ(flow.answersWaiting(), OutgoingFlow::ownLimit + 10);
}

TEST_F(OutgoingFlowTest, HeldOrFullTheWindowLetsAcknowledgementsKeepAlivesAndPlainMessagesPass)
{
    queueNumbered(0, OutgoingFlow::window + 1);
    writeAll();
    flow.queue(numbered(500, 1), true);
    for (int i = 0; i < 300; ++i)
        flow.oweAcknowledgement();
    flow.releaseAcknowledgements();
    flow.keepAliveDue();
    std::vector<std::string> units;
    for (Next next = flow.next(); next.kind != Next::Nothing; next = flow.next()) {
        units.push_back(next.kind == Next::Acknowledgement ? "ack " + std::to_string(next.ackCount)
                        : next.kind == Next::Message       ? "message " + std::to_string(numberOf(*next.message))
                                                           : "keep-alive");
        flow.written(next);
    }
    EXPECT_EQ(units, (std::vector<std::string>{"ack 255", "ack 45", "message 500"})) << "a write is a keep-alive";

    flow.acknowledged(OutgoingFlow::window);
    flow.save(path, true);
    flow.hold(true);
    EXPECT_TRUE(writeAll().empty());
    flow.hold(false);
    EXPECT_EQ(writeAll(), range(OutgoingFlow::window, OutgoingFlow::window + 1));
}

TEST_F(OutgoingFlowTest, AnAcknowledgedStartOfTheServersHistoryIsSavedOutBeforeAnythingElseGoes)
{
    // It goes alone: written again, it would make the server take what
    // followed it as new.
    flow.queue(numbered(0, 0, Origin::Own, true), true);
    queueNumbered(1, 3);
    EXPECT_EQ(writeAll(), range(0, 1));
    flow.linkLost();
    EXPECT_EQ(writeAll(), range(0, 1)) << "again first on a new link";
    flow.acknowledged(1);
    EXPECT_TRUE(flow.saveDue());
    EXPECT_TRUE(writeAll().empty());
    flow.save(path, true);
    EXPECT_FALSE(flow.saveDue());
    EXPECT_EQ(writeAll(), range(1, 3));

    // The file does not keep the mark: the owner sets it again after a load.
    OutgoingFlow restarted;
    saveMessageQueue(path, {}, {numbered(0), numbered(1)}, false);
    restarted.load(path);
    restarted.markHistoryStarts([](const Buffer& message) { return message.data()[1] == 0; });
    restarted.written(restarted.next());
    EXPECT_EQ(restarted.next().kind, Next::Nothing);
    restarted.acknowledged(1);
    EXPECT_TRUE(restarted.saveDue());
}

// A server that keeps the last `window` references it accepted and takes a
// unit whose reference it does not hold as new; reference 0 empties that
// history and is always new. It counts the units it takes as new a second
// time; the start of its history only once the daemon heard it was
// acknowledged (before that, a lost link or process sends it again of
// necessity).
class DeduplicatingServer {
public:
    void receive(uint32_t reference)
    {
        const bool seen = !accepted_.insert(reference).second;
        if (reference == 0) {
            history_.clear();
            copies_ += seen && startAcknowledged_;
        } else if (std::find(history_.begin(), history_.end(), reference) != history_.end()) {
            return; // a repeat
        } else {
            copies_ += seen;
        }
        history_.push_back(reference);
        if (history_.size() > OutgoingFlow::window)
            history_.pop_front();
    }
    void acknowledgedToDaemon(uint32_t reference) { startAcknowledged_ = startAcknowledged_ || reference == 0; }
    uint32_t copies() const { return copies_; }
    size_t accepted() const { return accepted_.size(); }

private:
    std::deque<uint32_t> history_;
    std::set<uint32_t> accepted_;
    bool startAcknowledged_ = false;
    uint32_t copies_ = 0;
};

// Random runs of sends, writes, acknowledgements, saves, lost links and
// kills (the flow replaced by one loaded from the last synced save). The
// owner saves at the end of every step in which the flow asked for it. Past
// the first hundred, seeds whose runs had a second kill load a file saved
// while the window still kept room for an earlier run's units: sized by its
// count, the room let new units push its front ones out of the server's
// history.
TEST_F(OutgoingFlowTest, NoUnitWrittenAgainIsTakenAsNewWhateverEndsTheLinkOrTheProcess)
{
    std::vector<uint32_t> seeds = range(1, 101);
    for (const uint32_t seed : {130u, 295u, 563u, 891u, 1186u, 1203u, 1204u, 1402u})
        seeds.push_back(seed);
    size_t accepted = 0;
    for (const uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto chance = [&](uint32_t percent) { return random() % 100 < percent; };
        auto daemon = std::make_unique<OutgoingFlow>();
        DeduplicatingServer server;
        std::deque<uint32_t> toServer; // written, not yet read by the server
        std::deque<uint32_t> acksToDaemon; // acknowledged, not yet read by the daemon
        // The first unit after a wipe carries reference 0.
        uint32_t nextReference = seed % 2;
        ::unlink(path.c_str());
        for (int step = 0; step < 600; ++step) {
            const uint32_t action = random() % 100;
            if (action < 30) {
                const uint32_t count = 1 + random() % 4;
                for (uint32_t i = 0; i < count; ++i, ++nextReference)
                    daemon->queue(numbered(nextReference, 0, Origin::Answer, nextReference == 0), true);
            } else if (action < 55) {
                for (Next next = daemon->next(); next.kind == Next::Message && chance(90); next = daemon->next()) {
                    toServer.push_back(numberOf(*next.message));
                    daemon->written(next);
                }
            } else if (action < 75) {
                for (; !toServer.empty() && chance(85); toServer.pop_front()) {
                    server.receive(toServer.front());
                    acksToDaemon.push_back(toServer.front());
                }
            } else if (action < 92) {
                for (const uint32_t reference : acksToDaemon)
                    server.acknowledgedToDaemon(reference);
                daemon->acknowledged(static_cast<uint32_t>(acksToDaemon.size()));
                acksToDaemon.clear();
            } else if (action < 95) {
                daemon->save(path, true); // the owner's save for other changes
            } else {
                toServer.clear();
                acksToDaemon.clear();
                daemon->linkLost();
                if (chance(60)) {
                    daemon = std::make_unique<OutgoingFlow>();
                    try {
                        daemon->load(path);
                    } catch (const std::exception&) {
                        // Nothing saved yet.
                    }
                    daemon->markHistoryStarts([](const Buffer& message) {
                        return message.data()[0] == 0 && message.data()[1] == 0;
                    });
                }
                daemon->linkUp();
            }
            if (daemon->saveDue())
                daemon->save(path, true);
            ASSERT_LE(daemon->windowTaken(), OutgoingFlow::window);
        }
        EXPECT_EQ(server.copies(), 0u);
        accepted += server.accepted();
    }
    // Kills come every 33 steps or so, and the window after each start
    // grows from one unit over up to five round trips.
    EXPECT_GT(accepted, 50 * seeds.size()) << "the runs moved units";
}

} // namespace
} // namespace detail
} // namespace kavrin
