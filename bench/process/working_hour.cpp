/*
 * Drives a simulated hour of work against a daemon of its own and measures what it cost.
 * WorkingHourRun owns one StartUpRig. run starts it, logs it in, finds the qrvd process and lets
 * it settle, then takes process stats, the device's write count and a rename counter as the
 * starting point. Each simulated second sends a GPS fix, every 120th second an order and every
 * 300th a text, each worked through UI actions. A features request's acknowledgement marks the
 * second as handled before the daemon clock moves one second. Afterwards it waits for the server
 * to owe nothing, then records the differences.
 */
#include "bench/process/working_hour.h"

#include "bench/process/process_stats.h"
#include "testing/daemon_rig/peer_messages.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/rename_counter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace bench_process {

namespace {

using daemon_e2e::PeerMessage;
using daemon_e2e::uiAction;
using Clock = std::chrono::steady_clock;
namespace ids = daemon_e2e::ids;
namespace ui = daemon_e2e::ui;

constexpr uint32_t hourSeconds = 3600;
constexpr uint32_t orderEvery = 120;
constexpr uint32_t textEvery = 300;

// The bytes the block device under folder has written so far, once what its
// file system holds for it is on the device; none for a folder on no block
// device.
std::optional<uint64_t> deviceBytesWritten(const std::string& folder)
{
    // The folder is opened as a directory so that syncfs can flush its whole file system and fstat
    // can give the device number behind it.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor == -1)
        return std::nullopt;
    struct stat status {};
    const bool known = ::syncfs(descriptor) == 0 && ::fstat(descriptor, &status) == 0;
    ::close(descriptor);
    // A major number of 0 belongs to file systems without a block device, such as tmpfs, so no
    // count exists for them.
    if (!known || major(status.st_dev) == 0)
        return std::nullopt;
    std::ifstream counts("/sys/dev/block/" + std::to_string(major(status.st_dev)) + ":" +
                         std::to_string(minor(status.st_dev)) + "/stat");
    // The seventh count is of sectors written, 512 bytes each.
    uint64_t count = 0;
    // Each field read overwrites count, so after seven reads it holds the seventh. A file with
    // fewer fields gives none.
    for (int field = 0; field < 7; ++field)
        if (!(counts >> count))
            return std::nullopt;
    // For example, 2000 sectors written gives 1,024,000 bytes.
    return count * 512;
}

class WorkingHourRun {
public:
    explicit WorkingHourRun(const std::string& daemonPath) : rig_(daemon_harness::Program{daemonPath, {}}) {}

    WorkingHour run()
    {
        rig_.start("QRV-BENCH-4");
        rig_.startUp();
        // The stats are read from the qrvd process found under the harness's pid, since that pid
        // may be a namespace tool that started the daemon.
        const pid_t pid = findByCommand(rig_.daemon().daemonPid(), "qrvd");
        rig_.pumpAll(std::chrono::milliseconds(300));
        daemon_harness::RenameCounter saves(rig_.folder().path());
        const ProcessStats before = readStats(pid);
        const std::optional<uint64_t> deviceBefore = deviceBytesWritten(rig_.folder().path());
        const auto started = Clock::now();

        int32_t latitude = 5250000;
        for (uint32_t second = 1; second <= hourSeconds; ++second) {
            // About 50 km/h northwards.
            rig_.sendToUi(daemon_e2e::gpsFix(latitude += 12, 1340000, rig_.daemon().wallClockSeconds(), 50, 0));
            // Over 3600 seconds this gives 30 orders and 12 texts. Their counters are incremented
            // before use, so the ids are 1 to 30 and 1 to 12.
            if (second % orderEvery == 0)
                order(++hour_.orders);
            if (second % textEvery == 0)
                text(++hour_.texts);
            // The fix handled before the clock moves on.
            perform(uiAction(ui::requestFeaturesInfo, 0));
            rig_.daemon().advanceClock(1000);
            ++hour_.positions;
        }
        // The server must also hold at least as many DVTextMessageMsg messages as texts were sent,
        // one per driver's answer "On my way".
        const bool quiet = rig_.pumpUntil([&] {
            return rig_.server().acknowledgementsOwed() == 0 &&
                   rig_.server().messages(ids::DVTextMessageMsg).size() >= hour_.texts;
        });
        if (!quiet)
            throw std::runtime_error("the working hour's messages did not all reach the server");

        // This is wall time for the loop and the drain, not the 3600 simulated seconds.
        hour_.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        const ProcessStats after = readStats(pid);
        hour_.queueSaves = static_cast<uint32_t>(saves.count("message-queue"));
        hour_.fileSaves = hour_.queueSaves + static_cast<uint32_t>(saves.count("database"));
        // This is the difference of the daemon's cumulative write byte counts, taken around the
        // whole hour.
        hour_.bytesWritten = after.writtenBytes - before.writtenBytes;
        const std::optional<uint64_t> deviceAfter = deviceBytesWritten(rig_.folder().path());
        // deviceBytes stays empty unless both readings exist, for example on a tmpfs folder.
        if (deviceBefore && deviceAfter)
            hour_.deviceBytes = *deviceAfter - *deviceBefore;
        rig_.stop();
        return hour_;
    }

private:
    void order(uint32_t id)
    {
        const size_t received = countOf(ui::orderReceived);
        serverSends(daemon_e2e::serverOrder(id, true));
        awaitUi(ui::orderReceived, received + 1);
        // Each step is a separate action whose acknowledgement is awaited before the next is sent.
        // A refusal is counted, not thrown.
        for (const int8_t step : {ui::markReadOrder, ui::acceptOrder, ui::startOrder, ui::completeOrder, ui::deleteOrder})
            perform(uiAction(step, 0).setUint32("OrderId", id));
    }

    void text(uint32_t id)
    {
        // Text ids start at 10001, which keeps them apart from the order ids 1 to 30.
        const uint32_t textId = 10000 + id;
        const size_t received = countOf(ui::textMessageReceived);
        serverSends(daemon_e2e::serverText(textId, "Call the depot, please"));
        awaitUi(ui::textMessageReceived, received + 1);
        perform(uiAction(ui::markReadTextMessage, 0).setUint32("MsgId", textId));
        perform(uiAction(ui::sendTextMessage, 0).setStr("Text", "On my way"));
        perform(uiAction(ui::deleteTextMessage, 0).setUint32("MsgId", textId));
    }

    // The counter starts at 1, so the first server message of the hour carries reference 2.
    void serverSends(fleetsim::Message message) { rig_.server().send(message.setReference(++reference_), true); }

    size_t countOf(int8_t id) { return daemon_e2e::countOf(rig_.navigationUi().received(), id); }

    void awaitUi(int8_t id, size_t count)
    {
        if (!rig_.pumpUntil([&] { return countOf(id) >= count; }))
            throw std::runtime_error("the UI waited in vain during the working hour");
    }

    // The action and its acknowledgement; a refusal is counted.
    void perform(PeerMessage action)
    {
        // Action ids start at 101 and rise by one per action.
        const uint32_t id = ++actionId_;
        rig_.sendToUi(action.setUint32("ActionId", id));
        int64_t error = -1;
        const std::vector<PeerMessage>& received = rig_.navigationUi().received();
        const bool answered = rig_.pumpUntil([&] {
            // scanned_ persists across calls, so each message the UI received is examined once
            // over the whole hour. The loop stops just past the first matching acknowledge,
            // leaving later messages for the next call.
            for (; scanned_ < received.size() && error == -1; ++scanned_)
                if (daemon_e2e::hasId(received[scanned_], ui::acknowledge) &&
                    daemon_e2e::number(received[scanned_], "ActionId") == id)
                    error = daemon_e2e::number(received[scanned_], "Error");
            return error != -1;
        });
        if (!answered)
            throw std::runtime_error("a driver's action went unanswered during the working hour");
        // Any error code other than actionDone counts as a refusal.
        hour_.refused += error != daemon_e2e::actionDone;
    }

    daemon_e2e::StartUpRig rig_;
    WorkingHour hour_;
    uint32_t reference_ = 1; // the activation took 1
    uint32_t actionId_ = 100;
    // This is the index into the UI's received messages up to which perform has already searched
    // for acknowledgements.
    size_t scanned_ = 0;
};

} // namespace

WorkingHour workingHour(const std::string& daemonPath)
{
    return WorkingHourRun(daemonPath).run();
}

} // namespace bench_process
