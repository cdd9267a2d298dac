// FIFOs planted where the data files and their temporary files go. Opened
// as files are, a FIFO without a writer would hold the daemon at start for
// good, its signals blocked; it must start as with a damaged file instead,
// and the save at the stop puts a regular file in its place.

#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace daemon_e2e {
namespace {

using daemon_harness::ExitStatus;
using daemon_harness::isRegularFile;
using daemon_harness::startsWith;
using daemon_harness::WorkFolder;

const std::string deviceId = "QRV-7005";

TEST(SpecialFilesTest, AFifoAtADataPathStartsLikeADamagedFileAndTheStopReplacesIt)
{
    const struct {
        const char* what;
        std::string (WorkFolder::*path)() const;
        const char* planted; // after the path
        const char* fileId;
    } rows[] = {
        {"database", &WorkFolder::database, "", "QRVDB-1\x04"},
        {"message queue", &WorkFolder::messageQueue, "", "QRVMQ-1\x04"},
        {"database's temporary file", &WorkFolder::database, ".tmp", "QRVDB-1\x04"},
        {"message queue's temporary file", &WorkFolder::messageQueue, ".tmp", "QRVMQ-1\x04"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        StartUpRig rig(daemon_harness::programUnderTest());
        const std::string path = (rig.folder().*row.path)();
        const std::string planted = path + row.planted;
        ASSERT_EQ(0, ::mkfifo(planted.c_str(), 0600));
        rig.start(deviceId);
        rig.startUp(); // every link comes up
        EXPECT_EQ(ExitStatus::exited(0), rig.stop()) << "SIGTERM still ends it";
        ASSERT_TRUE(isRegularFile(path)) << "only then is it read";
        EXPECT_TRUE(startsWith(daemon_harness::readFileBytes(path), row.fileId));
        if (planted != path) {
            struct stat status {};
            EXPECT_NE(0, ::lstat(planted.c_str(), &status)) << "no temporary file is left";
        }
    }
}

} // namespace
} // namespace daemon_e2e
