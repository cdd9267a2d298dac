/*
 * Drives saveMessageQueue and loadMessageQueue against real files in a fresh temporary folder per
 * test, with expected file bytes written as hex text. The tests check the exact bytes of a save
 * and of later saves that reuse what earlier ones kept of each entry, the order and filtering on
 * load, what a failed load leaves queued, and that a failed save leaves the previous file and no
 * temporary behind. The fixture's destructor removes the file, its .tmp and the folder.
 */
#include "fleet_server/link/queue_file.h"

#include "fleet_server/link/test_support.h"
#include "runtime/exceptions.h"
#include "runtime/sync_calls_for_tests.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kavrin {
namespace detail {
namespace {

using test::bytes;
using test::hex;
using test::thrownText;

// The capacity is written into the file as well as the bytes, so an empty hex string still gives
// an entry whose record differs by capacity.
QueueEntry entry(uint32_t flag, uint32_t capacity, const std::string& hexBytes)
{
    auto message = boost::make_shared<Buffer>(capacity, 200);
    const Buffer content = bytes(hexBytes);
    if (content.length())
        message->append(content.data(), content.length());
    return QueueEntry{flag, message};
}

// Flag, capacity and hex bytes per entry, so a comparison also catches a capacity or flag lost on
// the way through the file.
std::string describe(const MessageQueue& queue)
{
    std::string text;
    for (const QueueEntry& e : queue)
        text += std::to_string(e.flag) + ":" + std::to_string(e.message->capacity()) + ":" + hex(*e.message) + ";";
    return text;
}

class QueueFile : public ::testing::Test {
protected:
    QueueFile()
    {
        // mkdtemp fills in the X's inside pattern itself; folder_ copies the result before the
        // array goes out of scope.
        char pattern[] = "/tmp/qrvd-queue-XXXXXX";
        folder_ = mkdtemp(pattern);
        path = folder_ + "/mq";
    }
    // Both unlinks run whether or not the file exists; their errors are ignored.
    ~QueueFile() override
    {
        ::unlink(path.c_str());
        ::unlink((path + ".tmp").c_str());
        ::rmdir(folder_.c_str());
    }

    // A missing file reads as an empty string.
    std::string contents(const std::string& name) const
    {
        std::ifstream in(name, std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return hex(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
    }
    void write(const std::string& hexBytes) const
    {
        const Buffer content = bytes(hexBytes);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), content.length());
    }
    bool exists(const std::string& name) const { return ::access(name.c_str(), F_OK) == 0; }

    std::string path;

private:
    std::string folder_;
};

// The id text and the 0x04 that the header's layout names.
constexpr const char* fileId = "51 52 56 4D 51 2D 31 04";

TEST_F(QueueFile, WritesInFlightMessagesFirstThenTheQueue)
{
    const MessageQueue inFlight = {entry(0, 8, "14 01")};
    const MessageQueue waiting = {entry(1, 4, "AA"), entry(0, 0, "")};
    // Count 3 with the in-flight entry first. Only the first record has the two type-header bytes
    // after its flag; the others go straight from flag to capacity (4, then 0), length and the 200
    // given to Buffer, then the bytes. The last entry ends with no message bytes.
    const std::string expected = std::string(fileId) + " 03 00 00 00"
                                 " 00 00 00 00 01 00 08 00 00 00 02 00 00 00 C8 00 00 00 14 01"
                                 " 01 00 00 00 04 00 00 00 01 00 00 00 C8 00 00 00 AA"
                                 " 00 00 00 00 00 00 00 00 00 00 00 00 C8 00 00 00";

    // A left-over of an interrupted save neither stays nor lends its mode.
    write("00");
    // A .tmp with mode 0666 left beside the file.
    ASSERT_EQ(::rename(path.c_str(), (path + ".tmp").c_str()), 0);
    ASSERT_EQ(::chmod((path + ".tmp").c_str(), 0666), 0);

    // With umask 0, the 0600 checked below can only come from the save.
    const mode_t previousMask = ::umask(0);
    // Cleared here so the crash-safety check sees only this save's calls.
    sync_calls::recorded.clear();
    saveMessageQueue(path, inFlight, waiting, true);
    ::umask(previousMask);
    EXPECT_TRUE(sync_calls::replacedCrashSafely(path));

    EXPECT_EQ(contents(path), expected);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_FALSE(exists(path + ".tmp"));

    // Saved again, and in another order, from what the first save kept of
    // each entry: the first entry alone carries the header.
    saveMessageQueue(path, inFlight, waiting, false);
    EXPECT_EQ(contents(path), expected);
    // waiting[0] is now first and is written whole with the header; inFlight[0] is now a later
    // record, so its prefix is made by this save. The copies carry whatever prefix the originals
    // kept.
    saveMessageQueue(path, {}, {waiting[0], inFlight[0]}, false);
    EXPECT_EQ(contents(path), std::string(fileId) + " 02 00 00 00"
                                                    " 01 00 00 00 01 00 04 00 00 00 01 00 00 00 C8 00 00 00 AA"
                                                    " 00 00 00 00 08 00 00 00 02 00 00 00 C8 00 00 00 14 01");

    // Nothing queued: the id and a count of 0 only.
    saveMessageQueue(path, {}, {}, false);
    EXPECT_EQ(contents(path), std::string(fileId) + " 00 00 00 00");
}

TEST_F(QueueFile, LoadReplacesTheQueueWithEveryEntryInOrder)
{
    MessageQueue saved;
    // Sizes cycle 0 to 6, so empty messages are among the 600.
    for (uint32_t i = 0; i < 600; ++i)
        saved.push_back(entry(0, 16, hex(*test::patternMessage(i % 7, static_cast<uint8_t>(i)))));
    saveMessageQueue(path, {}, saved, true);

    // Filled beforehand to show the load empties the queue first.
    MessageQueue loaded = {entry(0, 1, "99")};
    loadMessageQueue(path, loaded);
    ASSERT_EQ(loaded.size(), 600u);
    EXPECT_EQ(describe(loaded), describe(saved));
}

// A login that was still waiting when the file was saved must not go out
// beside the new link's own after a restart.
TEST_F(QueueFile, EntriesSentWithoutAcknowledgementAreNotRestored)
{
    const MessageQueue inFlight = {entry(0, 2, "14 01")};
    // Flags 1 and 7 are dropped on load; the flag-0 entries keep their order, in-flight one first.
    const MessageQueue waiting = {entry(1, 2, "14 2A"), entry(0, 2, "14 02"), entry(7, 2, "14 03"),
                                  entry(0, 2, "14 04")};
    saveMessageQueue(path, inFlight, waiting, false);

    MessageQueue loaded;
    loadMessageQueue(path, loaded);
    EXPECT_EQ(describe(loaded), "0:2:14 01;0:2:14 02;0:2:14 04;");
}

TEST_F(QueueFile, FailedLoadKeepsWhatWasReadBefore)
{
    // The count says 3 but two entries follow, so the truncated case fails in the third and keeps
    // the first two.
    const std::string twoEntries = std::string(fileId) + " 03 00 00 00"
                                   " 00 00 00 00 01 00 02 00 00 00 01 00 00 00 C8 00 00 00 11"
                                   " 00 00 00 00 02 00 00 00 01 00 00 00 C8 00 00 00 22";
    const struct {
        const char* name;
        std::string file;
        std::string error;
        std::string left;
    } cases[] = {
        {"truncated in the third entry", twoEntries + " 00 00 00 00 02 00 00", "cannot read all bytes",
         "0:2:11;0:2:22;"},
        {"wrong file id", "51 52 56 44 42 2D 31 04 00 00 00 00", "invalid file id", ""},
        {"empty", "", "cannot read all bytes", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.file);
        // Prefilled, so each case shows the queue was cleared before the failure.
        MessageQueue queue = {entry(0, 1, "99")};
        EXPECT_EQ(thrownText<std::exception>([&] { loadMessageQueue(path, queue); }), c.error);
        EXPECT_EQ(describe(queue), c.left);
    }
}

// Opening fails before anything is read, yet the queue is already empty.
TEST_F(QueueFile, MissingFileEmptiesTheQueueAndThrowsTheOpenFailure)
{
    MessageQueue queue = {entry(0, 1, "99")};
    try {
        loadMessageQueue(path, queue);
        ADD_FAILURE() << "no exception";
    } catch (const AOSException& e) {
        EXPECT_EQ(e.code(), ENOENT);
    }
    EXPECT_TRUE(queue.empty());
}

// Lowers the file-size limit for the lifetime of the object; writes beyond it
// fail with EFBIG instead of raising a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the test
        // process.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

TEST_F(QueueFile, FailedSaveLeavesThePreviousFileAsItWas)
{
    saveMessageQueue(path, {}, {entry(0, 2, "11 22")}, true);
    const std::string previous = contents(path);

    const struct {
        const char* name;
        uint32_t messageSize;
    } cases[] = {
        {"fails in the final flush", 2000},
        {"fails while buffering", 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageQueue large = {QueueEntry{0, test::patternMessage(c.messageSize, 0)}};
        {
            // Scoped so the limit is lifted before the file is read and before the next case.
            const FileSizeLimit limit(1000);
            EXPECT_THROW(saveMessageQueue(path, {}, large, true), std::exception);
        }
        EXPECT_TRUE(contents(path) == previous);
        EXPECT_FALSE(exists(path + ".tmp"));
    }
}

} // namespace
} // namespace detail
} // namespace kavrin
