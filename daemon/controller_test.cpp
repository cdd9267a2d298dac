#include "daemon/controller.h"

#include "testing/daemon_rig/device_namespace.h"
#include "testing/daemon_rig/peers_process.h"
#include "fleet_server/messages/server_messages.h"
#include "libqrmp/qrmp.h"
#include "local_messaging/navigation_ui/messages_from_ui.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/event_handlers.h"
#include "runtime/event_loop.h"
#include "runtime/exceptions.h"
#include "runtime/sync_calls_for_tests.h"
#include "testing/local_peers/scoped_runtime_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

// While set, every message the controller builds for a local peer fails to
// be created, as with a library out of memory. The test program is linked
// with -Wl,--wrap=QRMPMessageCreate (and the wraps of sync_calls).
bool messageCreationFails = false;

extern "C" int __real_QRMPMessageCreate(QRMPMessage** message);
extern "C" int __wrap_QRMPMessageCreate(QRMPMessage** message)
{
    return messageCreationFails ? QRMP_E_INTERNAL : __real_QRMPMessageCreate(message);
}

namespace application {
namespace {

// A descriptor that is not open makes the loop's wait fail. It lies inside
// the process's descriptor table (the kernel ignores numbers beyond it) and
// far above the lowest free number, so nothing opened meanwhile takes it.
class ClosedChannel : public io::AChannel {
public:
    ClosedChannel()
    {
        const int any = ::open("/dev/null", O_RDONLY);
        descriptor_ = ::fcntl(any, F_DUPFD, 200);
        ::close(descriptor_);
        ::close(any);
    }
    int close() override { return 0; }
    int descriptor() const override { return descriptor_; }

private:
    int descriptor_ = -1;
};

// Waits to read from its channel and does nothing when it may.
template <class Channel>
class IdleReader : public io::AIOEventHandler {
public:
    io::AChannel* channel() override { return &channel_; }
    int interestMask() override { return readInterest; }
    void onReadable() override {}
    void onWritable() override {}
    void onExceptional() override {}

private:
    Channel channel_;
};
using BrokenWaitHandler = IdleReader<ClosedChannel>;

bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

TEST(ControllerTest, AFailedWaitStillStopsInOrderAndSavesBothFiles)
{
    local_peers::ScopedRuntimeDir runtime;
    const std::string database = runtime.path() + "/database";
    const std::string queue = runtime.path() + "/message-queue";
    BrokenWaitHandler broken;
    io::EventLoop::instance().addIOHandler(&broken);
    {
        Controller controller(database, queue, "ui-unit", "modem-unit");
        EXPECT_THROW(controller.run(), AOSException);
    }
    io::EventLoop::instance().removeIOHandler(&broken);
    EXPECT_TRUE(exists(database));
    EXPECT_TRUE(exists(queue));
}

// Each pass of the loop it is in waits for nothing: it fires what has
// expired by then, and only that. While it lives the clocks are held, so
// that only the test moves them.
class ZeroWait : public io::ATimerEventHandler {
public:
    ZeroWait()
    {
        io::testclock::hold(true);
        io::EventLoop::instance().addTimerHandler(this);
    }
    ~ZeroWait() override
    {
        io::EventLoop::instance().removeTimerHandler(this);
        io::testclock::reset();
    }
    io::Timer& timer() override { return timer_; }
    void onTimeout() override {}

    // One pass once the clock has moved by ms.
    void passAfter(uint64_t ms)
    {
        io::testclock::advance(ms);
        timer_.start(0);
        io::EventLoop::instance().iterate();
    }

private:
    io::Timer timer_;
};

// The power going off is an event: nobody acknowledges it, and the data it
// changed wait for the save delay.
TEST(ControllerTest, AChangeNobodyAcknowledgedReachesTheFileTenSecondsLater)
{
    local_peers::ScopedRuntimeDir runtime;
    const std::string database = runtime.path() + "/database";
    const std::string queue = runtime.path() + "/message-queue";
    ZeroWait loop;
    Controller controller(database, queue, "ui-unit", "modem-unit");
    jivora::PowerStateEvent off;
    off.on = false;
    controller.handle(off);

    loop.passAfter(9999);
    EXPECT_FALSE(exists(database));
    EXPECT_FALSE(exists(queue));
    loop.passAfter(1);
    EXPECT_TRUE(exists(database));
    EXPECT_TRUE(exists(queue));
}

// A save of both files renames the queue's first; a start after a power cut
// between the renames must find the database's new file complete beside its
// old one. In a folder apart from the queue's, only a sync of that folder
// before the queue's rename keeps the new file's name.
TEST(ControllerTest, ADatabaseInAFolderOfItsOwnHasItsNewFileNamedOnTheStorageBeforeTheQueueIsRenamed)
{
    local_peers::ScopedRuntimeDir runtime;
    const std::string databaseFolder = runtime.path() + "/database-folder";
    ASSERT_EQ(0, ::mkdir(databaseFolder.c_str(), 0700));
    const std::string queue = runtime.path() + "/message-queue";
    ZeroWait loop;
    Controller controller(databaseFolder + "/database", queue, "ui-unit", "modem-unit");
    jivora::PowerStateEvent off;
    off.on = false;
    controller.handle(off);
    sync_calls::recorded.clear();
    loop.passAfter(10000);

    size_t queueRenamed = sync_calls::recorded.size();
    for (size_t i = 0; i < sync_calls::recorded.size(); ++i)
        if (sync_calls::recorded[i].kind == sync_calls::Call::Rename && sync_calls::recorded[i].renamedTo == queue)
            queueRenamed = i;
    ASSERT_LT(queueRenamed, sync_calls::recorded.size()) << "the save renamed the queue file";
    bool folderSynced = false;
    for (size_t i = 0; i < queueRenamed; ++i)
        folderSynced = folderSynced || sync_calls::synced(sync_calls::recorded[i], databaseFolder);
    EXPECT_TRUE(folderSynced) << "the database's folder synced before the queue's rename";
    EXPECT_TRUE(sync_calls::replacedCrashSafely(databaseFolder + "/database"));
}

// A pipe holding a byte nobody reads: ready at every pass, so that no wait
// of the loop that watches it times out.
class UnreadPipe : public io::AChannel {
public:
    UnreadPipe()
    {
        if (::pipe(ends_) != 0 || ::write(ends_[1], "x", 1) != 1)
            throw std::runtime_error("no pipe");
    }
    ~UnreadPipe() override
    {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    int close() override { return 0; }
    int descriptor() const override { return ends_[0]; }

private:
    int ends_[2] = {-1, -1};
};

// The loop fires timers only in a pass whose wait timed out; the retry of a
// failed save is due a second later all the same, and a second after each
// retry that failed, whether a descriptor is ready at every pass or none is.
TEST(ControllerTest, AFailedSaveIsTriedAgainEverySecondUntilItSucceeds)
{
    for (const bool descriptorReady : {true, false}) {
        SCOPED_TRACE(descriptorReady ? "a descriptor ready at every pass" : "every wait timing out");
        local_peers::ScopedRuntimeDir runtime;
        const std::string folder = runtime.path() + "/data";
        const std::string database = folder + "/database";
        ZeroWait loop;
        Controller controller(database, folder + "/message-queue", "ui-unit", "modem-unit");
        IdleReader<UnreadPipe> busy;
        if (descriptorReady)
            io::EventLoop::instance().addIOHandler(&busy);
        // The request has its pass save, which stores the answer; the
        // folder is not there yet.
        kavrin::EchoRequest request;
        request.requestReference.set(1);
        controller.handle(request);
        controller.onAfterDispatch();
        loop.passAfter(1000); // the first retry, failing as well
        EXPECT_FALSE(exists(database));

        EXPECT_EQ(0, ::mkdir(folder.c_str(), 0700));
        loop.passAfter(1000);
        if (descriptorReady)
            io::EventLoop::instance().removeIOHandler(&busy);
        EXPECT_TRUE(exists(database)) << "the second retry stored it";
    }
}

// Logged in, the stop closes the links and tells the UI so; when telling it
// fails, the data are saved all the same.
TEST(ControllerTest, AFailureWhileStoppingTheLinksKeepsNoFileFromBeingSaved)
{
    daemon_e2e::enterDeviceNamespace("QRV-STOP-1");
    daemon_e2e::PeersProcess peers;
    const std::string database = peers.folder().database();
    const std::string queue = peers.folder().messageQueue();
    Controller controller(database, queue, daemon_e2e::StartUpRig::uiName, daemon_e2e::StartUpRig::modemName);
    controller.onLoopStart();
    const auto deadline = std::chrono::steady_clock::now() + daemon_e2e::stepTimeout;
    while (!peers.loggedIn()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no login";
        io::EventLoop::instance().iterate();
    }
    // Only the stop's save can bring them back.
    ::unlink(database.c_str());
    ::unlink(queue.c_str());

    messageCreationFails = true;
    EXPECT_NO_THROW(controller.onLoopStop());
    messageCreationFails = false;
    EXPECT_TRUE(exists(database));
    EXPECT_TRUE(exists(queue));
}

} // namespace
} // namespace application
