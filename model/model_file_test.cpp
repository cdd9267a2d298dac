/*
 * Checks the database file byte for byte against hand-written files for a cleared and a populated
 * model. Each file is split into named parts so a test can cut, patch or splice the bytes where a
 * member begins. The load tests cover the version-1 form, a wrong file id, files cut short at
 * several points and huge stored counts, and each one checks which members keep their previous
 * values. The save tests cover replacement, the file mode, the sync calls, a failure under a
 * file-size limit and a missing folder.
 */
#include "model/model.h"

#include "model/archive_test_support.h"
#include "model/populated_model.h"
#include "runtime/file_test_support.h"
#include "runtime/address.h"
#include "runtime/exceptions.h"
#include "runtime/sync_calls_for_tests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using application::Model;
using application::TelephoneBookEntry;
using testing::ElementsAre;
using testing_archive::hexBytes;
using testing_files::readFile;
using testing_files::TemporaryFolder;
using testing_files::writeFile;
using testing_model::populate;

using Bytes = std::vector<uint8_t>;

Bytes zeros(std::size_t count)
{
    return Bytes(count, 0);
}

// a is taken by value, so the copy is extended and returned while the caller's vector is left
// alone.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A database file as named parts, so that tests can cut and patch it where a
// member begins.
class StoredFile {
public:
    // The parts keep their order, and that order is the order of the bytes in the file.
    StoredFile(std::initializer_list<std::pair<std::string, Bytes>> parts) : parts_(parts) {}

    Bytes bytes() const
    {
        Bytes all;
        for (const auto& part : parts_)
            all = all + part.second;
        return all;
    }
    // Sums the sizes of the parts before the named one. For example, "device id" in the cleared
    // file starts after the 8-byte id and the 6-, 6- and 6-byte parts, at 26. An unknown name adds
    // a test failure and returns the total length.
    std::size_t offsetOf(const std::string& name) const
    {
        std::size_t offset = 0;
        for (const auto& part : parts_) {
            if (part.first == name)
                return offset;
            offset += part.second.size();
        }
        ADD_FAILURE() << "no part " << name;
        return offset;
    }

private:
    std::vector<std::pair<std::string, Bytes>> parts_;
};

// Each of these eight bytes is flipped in turn by the wrong-id test.
const Bytes fileId = hexBytes("51 52 56 44 42 2d 31 04"); // "QRVDB-1", 04

// What a default-constructed Model saves. A type's header (the "01 00" pairs) appears only where
// the type is first stored in the file, so later members of the same type start straight with
// their data, as the statuses part does.
const StoredFile clearedFile{
    {"file id", fileId},
    {"model header and outgoing number", hexBytes("02 00 00000000")},
    {"received numbers", hexBytes("00 00 00000000")}, // container header, count
    {"device id", hexBytes("01 00 00000000")},        // the file's first string: its header
    {"activated, SIM, LUP", hexBytes("00 00000000 00000000")},
    {"server addresses", hexBytes("00 00 00000000")},
    {"operators and intervals", zeros(12)},
    // The first fix carries the headers of GPSFix and Position.
    {"fixes", hexBytes("01 00 00 00000000 01 00") + zeros(15) + zeros(3 * 20)},
    {"odometer estimation", hexBytes("01 00 01 00") + zeros(37) + hexBytes("000000000000f03f 00") + zeros(16)},
    {"standstill", hexBytes("01 00 00 01 00") + zeros(29) + hexBytes("00 2c010000 88130000")},
    {"overspeed", hexBytes("01 00 00 3c000000 0000")},
    {"trip", hexBytes("01 00 03000000") + zeros(29) + hexBytes("00 f4010000 3c000000 b4000000 58020000")},
    {"logbook, trip mode 2, privacy", zeros(3)},
    {"power", hexBytes("01 00 02000000 00 ffffff7f")},
    {"generator", hexBytes("01 00 01000000")},
    {"orders", hexBytes("01 00 00000000")},
    {"order statuses", hexBytes("01 00 00000000")},
    {"text messages", hexBytes("01 00 00000000")},
    {"statuses", hexBytes("00000000")}, // the status map's header came with the order statuses
    {"eta", hexBytes("01 00 00 00000000")},
    {"time keeping", hexBytes("01 00") + zeros(28)},
    {"working time, ask driver, trip mode follows", zeros(3)},
};

// What the model from testing_model::populate saves. Integers are little-endian: the outgoing
// number 0x1234 is stored as 34120000.
const StoredFile populatedFile{
    {"file id", fileId},
    {"model header and outgoing number", hexBytes("02 00 34120000")},
    // Container header, count, the element serializer's header, 7, 0x01020304.
    {"received numbers", hexBytes("00 00 02000000 00 00 07000000 04030201")},
    {"device id", hexBytes("01 00 04000000 64657631")},
    {"activated, SIM, LUP", hexBytes("01 04000000 38393439 02010000")},
    // Container header, count, the address serializer's header, the texts.
    {"server addresses", hexBytes("00 00 02000000 01 00 0f000000 3139322e302e322e31303a34303030"
                                  "0f000000 3139382e35312e3130302e373a3830")},
    {"operators and intervals", hexBytes("05000000 3236323031 3c000000 2c010000")},
    {"fixes", hexBytes("01 00 01 00000065 01 00 00751903 405dc600 5a00 3200 07 0c00"
                       "01 00000065 00751903 405dc600 5a00 3200 07 0c00"
                       "01 01000065 00751903 405dc600 5a00 0000 07 0c00") +
                  zeros(20)},
    {"odometer estimation", hexBytes("01 00 01 00 60e3160000000000 38ffffffffffffff 03"
                                     "01 01000065 00751903 405dc600 5a00 0000 07 0c00"
                                     "cdccccccccccf03f 01 e803000000000000 0200000000000000")},
    {"standstill", hexBytes("01 00 01 01 00 01 00751903 405dc600 10000065 e803000000000000 0200000000000000"
                            "01 78000000 2c010000")},
    {"overspeed", hexBytes("01 00 01 1e000000 8c00")},
    {"trip", hexBytes("01 00 01000000 01 e8781903 405dc600 20000065 d007000000000000 0000000000000000"
                      "01 e8030000 78000000 5a000000 2c010000")},
    {"logbook, trip mode 2, privacy", hexBytes("01 00 01")},
    {"power", hexBytes("01 00 01000000 01 30000065")},
    {"generator", hexBytes("01 00 05000000")},
    // Headers of the map, Order, InboxEntity and Entity; id 17, "Go", the numbers.
    {"orders", hexBytes("01 00 01000000 01 00 01 00 01 00 11000000 02000000 476f 02000000 40000065 41000065"
                        "03000000 412d31 d07c1903 2861c600 06000000 446f636b2034"
                        "03000000 04000000 01000000 03000000 00100065"
                        // The telephone book: container, element serializer and entry headers.
                        "00 00 02000000 00 00 01 00 04000000 30333031 04000000 4465736b"
                        "04000000 30333032 00000000")},
    {"order statuses", hexBytes("01 00 01000000 01 00 01000000 07000000 4c6f6164696e67")},
    {"text messages", hexBytes("01 00 01000000 01 00 03000000 02000000 4869 03000000 50000065 51000065 01")},
    {"statuses", hexBytes("02000000 02000000 05000000 427265616b 04000000 04000000 4675656c")},
    {"eta", hexBytes("01 00 01 11000000")},
    {"time keeping", hexBytes("01 00 01000000 2a000000 60000065 61000065 00000000 62000065 63000065")},
    {"working time, ask driver, trip mode follows", hexBytes("01 00 01")},
};

class ModelFile : public testing::Test {
protected:
    // Saves with sync and reads the file back, so every comparison sees what actually reached the
    // file.
    Bytes saved(const Model& model)
    {
        model.save(path, true);
        return readFile(path);
    }

    TemporaryFolder folder;
    // Declared after folder, because members are built in declaration order and this initializer
    // calls folder.file.
    const std::string path = folder.file("db");
};

TEST_F(ModelFile, AClearedModelIsStoredIn389Bytes)
{
    Model model;
    EXPECT_EQ(saved(model), clearedFile.bytes());
    // The 389 bytes are a fixed size that the size-limit test below relies on.
    EXPECT_EQ(clearedFile.bytes().size(), 389u);

    Model loaded;
    // Loading the cleared file over a populated model must reset every stored member, which the
    // byte-for-byte resave then proves.
    populate(loaded);
    loaded.load(path);
    EXPECT_EQ(saved(loaded), clearedFile.bytes());
}

TEST_F(ModelFile, APopulatedModelIsStoredMemberByMemberAndLoadsBackToTheSameBytes)
{
    Model model;
    populate(model);
    ASSERT_EQ(saved(model), populatedFile.bytes());

    Model loaded;
    loaded.load(path);
    EXPECT_EQ(loaded.deviceId, "dev1");
    EXPECT_THAT(loaded.receivedMessageNumbers, ElementsAre(7u, 0x01020304u));
    ASSERT_EQ(loaded.serverAddresses.size(), 2u);
    EXPECT_EQ(loaded.serverAddresses[1].toString(), "198.51.100.7:80");
    EXPECT_EQ(loaded.odometerEstimation.correctionFactor, 1.05);
    EXPECT_EQ(loaded.tripReporting.previousEnd.time, 0x65000020u);
    EXPECT_EQ(loaded.orders.find(17)->second.telephoneBook[0], TelephoneBookEntry("0301", "Desk"));
    EXPECT_EQ(loaded.statuses.find(4)->second.text, "Fuel");
    EXPECT_TRUE(loaded.textMessages.find(3)->second.read);
    EXPECT_EQ(loaded.timeKeeping.endOfLastPause, 0x65000063u);
    // What is not stored keeps its initial value.
    EXPECT_EQ(loaded.currentFix.time, 0u);
    EXPECT_FALSE(loaded.overspeedReporting.active);
    EXPECT_FALSE(loaded.etaReporting.navigationValid);

    EXPECT_EQ(saved(loaded), populatedFile.bytes());
}

TEST_F(ModelFile, AVersion1FileHasNoDeviceIdentifier)
{
    // A version-1 header with no device identifier. The SIM becomes the file's first string, so it
    // carries the "01 00" string header that the device id carries in version 2.
    Bytes bytes = fileId + hexBytes("01 00 05000000 00 00 00000000") // version 1, outgoing 5, no references
                  + hexBytes("01 01 00 02000000 3839")              // activated; the SIM brings the string header
                  + hexBytes("07000000");                           // LUP
    const Bytes cleared = clearedFile.bytes();
    // The rest is the cleared file from the server addresses on; trip mode 3 comes from its trip
    // part.
    bytes.insert(bytes.end(), cleared.begin() + static_cast<long>(clearedFile.offsetOf("server addresses")),
                 cleared.end());
    // A reader that still expected a device identifier would be misaligned and could not find this
    // flag at the end.
    bytes.back() = 1; // the last flag: read from where the file has it
    writeFile(path, bytes);

    Model model;
    // A value the file cannot give, to show that a version-1 load leaves the identifier untouched.
    model.deviceId = "kept";
    model.load(path);
    EXPECT_EQ(model.deviceId, "kept");
    EXPECT_EQ(model.outgoingMessageNumber, 5u);
    EXPECT_TRUE(model.activated);
    EXPECT_EQ(model.simId, "89");
    EXPECT_EQ(model.lup, 7u);
    EXPECT_EQ(model.tripReporting.tripMode, 3);
    EXPECT_TRUE(model.tripModeFollowsWorkingTime);
}

TEST_F(ModelFile, AMissingFileOrAnotherFileChangesNothing)
{
    Model model;
    populate(model);
    try {
        model.load(path);
        ADD_FAILURE() << "a missing file loaded";
    } catch (const AOSException& e) {
        // A missing file surfaces as the OS error from opening it.
        EXPECT_EQ(e.code(), ENOENT);
    }

    for (std::size_t i = 0; i < fileId.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes other = clearedFile.bytes();
        // Flipping one bit makes each of the eight id bytes differ in turn, the last byte
        // included.
        other[i] ^= 0x20;
        writeFile(path, other);
        try {
            model.load(path);
            ADD_FAILURE() << "another file loaded";
        } catch (const ParseException& e) {
            EXPECT_STREQ(e.what(), "invalid file id");
        }
    }
    // After every failed load the populated model still saves to its own bytes, so none of the
    // attempts changed a member.
    EXPECT_EQ(saved(model), populatedFile.bytes());
}

TEST_F(ModelFile, AShortFileKeepsWhatWasReadBeforeItsEnd)
{
    const Bytes full = populatedFile.bytes();
    // Each case cuts the populated file to a length and checks what the load kept.
    const struct {
        const char* name;
        std::size_t length;
        void (*check)(const Model&);
    } cases[] = {
        {"inside the file id", 5,
         [](const Model& m) {
             // Five bytes stop inside the id, so nothing was assigned.
             EXPECT_EQ(m.outgoingMessageNumber, 1u);
             EXPECT_EQ(m.deviceId, "previous");
         }},
        {"inside the device id", populatedFile.offsetOf("device id") + 8,
         [](const Model& m) {
             // The device id part is 10 bytes: a 2-byte header, a 4-byte count and 4 characters.
             // Cutting 8 bytes in leaves 2 characters, so the identifier stays while the numbers
             // before it are loaded.
             EXPECT_EQ(m.outgoingMessageNumber, 0x1234u);
             EXPECT_THAT(m.receivedMessageNumbers, ElementsAre(7u, 0x01020304u));
             EXPECT_EQ(m.deviceId, "previous");
         }},
        {"inside the SIM identity", populatedFile.offsetOf("activated, SIM, LUP") + 7,
         [](const Model& m) {
             // Seven bytes cover the activated flag, the SIM's 4-byte count and 2 of its 4
             // characters.
             EXPECT_EQ(m.deviceId, "dev1");
             EXPECT_TRUE(m.activated);
             EXPECT_EQ(m.simId, "previous");
         }},
        {"after the orders", populatedFile.offsetOf("order statuses"),
         [](const Model& m) {
             // The cut falls exactly where the order statuses begin: everything up to the orders
             // is loaded, and the later members keep their initial values.
             EXPECT_EQ(m.generator.counter, 5u);
             EXPECT_EQ(m.orders.size(), 1u);
             EXPECT_EQ(m.orderStatuses.size() + m.textMessages.size() + m.statuses.size(), 0u);
             EXPECT_FALSE(m.etaReporting.enabled);
             EXPECT_EQ(m.timeKeeping.driverId, 0u);
             EXPECT_FALSE(m.workingTimeEnabled || m.tripModeFollowsWorkingTime);
         }},
        {"inside an order status", populatedFile.offsetOf("text messages") - 1,
         [](const Model& m) {
             // One byte short of the order status's text, so the map holds no entry from the file.
             EXPECT_EQ(m.orders.size(), 1u);
             EXPECT_EQ(m.orderStatuses.size(), 0u);
         }},
        {"one byte short", full.size() - 1,
         [](const Model& m) {
             // Only the last flag is missing, and it keeps its initial false.
             EXPECT_TRUE(m.workingTimeEnabled);
             EXPECT_EQ(m.timeKeeping.driverId, 42u);
             EXPECT_FALSE(m.tripModeFollowsWorkingTime);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, Bytes(full.begin(), full.begin() + static_cast<long>(c.length)));
        Model model;
        // Values that differ from both files, so the checks can see which members the load
        // overwrote.
        model.outgoingMessageNumber = 1;
        model.deviceId = model.simId = "previous";
        // Each cut must end in an exception derived from std::runtime_error, whichever reader hits
        // the end.
        EXPECT_THROW(model.load(path), std::runtime_error);
        c.check(model);
    }
}

TEST_F(ModelFile, AHugeStoredCountFailsAtTheEndOfTheFile)
{
    const struct {
        const char* part;
        std::size_t countOffset;
        // The identifier after the failure: "kept" when the count comes before it or is its own,
        // and the file's empty string otherwise.
        const char* deviceId; // the identifier after the failure
    } cases[] = {
        {"received numbers", 2, "kept"}, {"device id", 2, "kept"}, {"server addresses", 2, ""},
        {"orders", 2, ""},               {"statuses", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        Bytes bytes = clearedFile.bytes();
        // The count follows a 2-byte header; the statuses part has none, so its count starts at 0.
        const std::size_t count = clearedFile.offsetOf(c.part) + c.countOffset;
        for (std::size_t i = 0; i < 4; ++i)
            bytes[count + i] = 0xff;
        writeFile(path, bytes);
        Model model;
        model.deviceId = "kept";
        EXPECT_THROW(model.load(path), std::runtime_error);
        EXPECT_EQ(model.deviceId, c.deviceId);
    }
}

TEST_F(ModelFile, ASaveReplacesTheFileWholeAndForTheDaemonOnly)
{
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync);
        // Longer than the 389-byte result, so a file rewritten in place would keep a tail of these
        // bytes.
        writeFile(path, Bytes(5000, 0xee));
        // A mode the save must not keep: the new file gets 0600.
        chmod(path.c_str(), 0644);
        Model model;
        sync_calls::recorded.clear();
        model.save(path, sync);
        EXPECT_EQ(readFile(path), clearedFile.bytes());
        EXPECT_EQ(testing_files::permissions(path), 0600u);
        // Only the database file is left, so no temporary file remains.
        EXPECT_THAT(folder.names(), ElementsAre("db"));
        // With sync, replacedCrashSafely checks the recorded sync calls; without it, only the
        // rename is recorded.
        if (sync)
            EXPECT_TRUE(sync_calls::replacedCrashSafely(path));
        else
            EXPECT_EQ(sync_calls::recorded.size(), 1u) << "the rename alone";
    }
}

// Limits the size of the files this process writes, for the life of the
// object; writing beyond it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // Only the soft limit is lowered. SIGXFSZ is ignored first so that exceeding the limit makes
    // the write fail with EFBIG and does not end the test process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the limit and then the signal handler, so the process is not left ignoring SIGXFSZ.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(ModelFile, ASaveThatFailsPartWayLeavesThePreviousFileAsItWas)
{
    Model previous;
    populate(previous);
    // The previous file is the larger populated one, which must survive the failed save byte for
    // byte.
    previous.save(path, true);

    Model model;
    {
        // 100 bytes is well below the 389 the cleared model needs, so the write fails part way.
        FileSizeLimit limit(100);
        EXPECT_THROW(model.save(path, true), std::runtime_error);
    }
    EXPECT_EQ(readFile(path), populatedFile.bytes());
    // The partly written new file is not left behind in the folder.
    EXPECT_THAT(folder.names(), ElementsAre("db"));
}

TEST_F(ModelFile, ASaveIntoAMissingFolderFails)
{
    Model model;
    // The error comes from the OS, and nothing is created in the folder.
    EXPECT_THROW(model.save(folder.file("missing/db"), true), AOSException);
    EXPECT_TRUE(folder.names().empty());
}

} // namespace
