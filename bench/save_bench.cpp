// Saving the message queue and the database: time, write calls and bytes,
// against putting the same bytes into a file with one write. Without sync:
// on the device the disk's flush comes on top of both alike.

#include "bench/figures.h"
#include "bench/fleet_payloads.h"
#include "bench/write_counter.h"
#include "fleet_server/link/queue_file.h"
#include "model/model.h"
#include "runtime/exceptions.h"

#include <boost/make_shared.hpp>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

namespace {

// The files live in a memory file system where there is one: a disk shared
// with other work makes the time of a file's replacement vary several-fold
// from run to run, and the savers' own cost would drown in it.
const std::string& workFolder()
{
    static const std::string folder = [] {
        std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ".") + std::string("/qrvd-bench-XXXXXX");
        if (::mkdtemp(&pattern[0]) == nullptr)
            throwOSError(errno);
        return pattern;
    }();
    return folder;
}

std::vector<uint8_t> contentsOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void reportWrites(benchmark::State& state)
{
    const WriteCount written = writesSinceReset();
    state.counters[writesCounter] = benchmark::Counter(static_cast<double>(written.calls),
                                                       benchmark::Counter::kAvgIterations);
    state.counters[bytesWrittenCounter] = benchmark::Counter(static_cast<double>(written.bytes),
                                                             benchmark::Counter::kAvgIterations);
}

template <class Save>
void measureSave(benchmark::State& state, const Save& save)
{
    resetWriteCount();
    for (auto _ : state)
        save();
    reportWrites(state);
}

// The bytes that one save of the measured kind wrote, put into a fresh file
// with a single write and renamed over the previous one, as the savers
// replace their files: a disk file system writes a file replaced by rename
// out at once, which would otherwise count against the saver.
void writeOnce(benchmark::State& state, const std::vector<uint8_t>& bytes, const std::string& path)
{
    const std::string temporary = path + ".tmp";
    resetWriteCount();
    for (auto _ : state) {
        const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const bool written = descriptor != -1 &&
                             ::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (descriptor != -1)
            ::close(descriptor);
        if (!written || ::rename(temporary.c_str(), path.c_str()) == -1) {
            state.SkipWithError("cannot write the baseline file");
            break;
        }
    }
    reportWrites(state);
}

kavrin::detail::MessageQueue fullQueue()
{
    const Buffer report = tripReportPayload();
    kavrin::detail::MessageQueue queue;
    for (int i = 0; i < 512; ++i)
        queue.push_back(kavrin::detail::QueueEntry{0, boost::make_shared<Buffer>(report)});
    return queue;
}

// Both savers encode value by value through the archive into an 8 KiB
// buffer, which goes to the file whenever it is full.
const char* const saveReason = "value-by-value archive encoding, 8 KiB buffer";

void fillModel(application::Model& model)
{
    model.deviceId = "QRV-000123456";
    model.simId = "262019876543210";
    model.activated = true;
    for (const char* address : {"192.0.2.10:7001", "192.0.2.11:7001", "198.51.100.20:7002", "203.0.113.5:7003"})
        model.serverAddresses.push_back(io::Address::parse(address));
    for (uint32_t id = 1; id <= 24; ++id) {
        application::Order order(100000 + id);
        order.number = "ORD-2026-" + std::to_string(100000 + id);
        order.text = "Pick up 14 pallets of chilled goods at gate 7, ramp B. Call the yard office before "
                     "arrival; the driver must show the delivery note and the temperature log.";
        order.destinationDescription = "Alexanderplatz 1, 10178 Berlin";
        order.allowedActiveStates = 7;
        order.plannedArrivalTime = 1765007200;
        for (int i = 0; i < 8; ++i) {
            application::TelephoneBookEntry entry;
            entry.number = "+49 30 555 01" + std::to_string(10 + i);
            entry.name = "Dispatch desk " + std::to_string(i + 1);
            order.telephoneBook.push_back(entry);
        }
        model.orders.insert(order);
    }
    for (uint32_t id = 1; id <= 25; ++id) {
        application::TextMessage message(5000 + id);
        message.text = "Please call the dispatcher about tomorrow's tour, message " + std::to_string(id);
        model.textMessages.insert(message);
    }
    for (uint32_t id = 1; id <= 16; ++id) {
        model.statuses.insert(application::Status(200 + id, "Waiting at customer, reason " + std::to_string(id)));
        model.orderStatuses.insert(application::Status(300 + id, "Unloading, step " + std::to_string(id)));
    }
}

} // namespace

void removeSaveFiles()
{
    for (const char* name : {"/queue", "/database", "/baseline", "/baseline.tmp"})
        ::unlink((workFolder() + name).c_str());
    ::rmdir(workFolder().c_str());
}

void addSaveFigures()
{
    const std::string queuePath = workFolder() + "/queue";
    const std::string databasePath = workFolder() + "/database";
    const std::string baselinePath = workFolder() + "/baseline";

    addFigure(
        "queue save, 512 entries",
        [queuePath](benchmark::State& state) {
            const kavrin::detail::MessageQueue inFlight;
            const kavrin::detail::MessageQueue waiting = fullQueue();
            measureSave(state, [&] { kavrin::detail::saveMessageQueue(queuePath, inFlight, waiting, false); });
        },
        "one write of the same bytes + rename",
        [queuePath, baselinePath](benchmark::State& state) {
            writeOnce(state, contentsOf(queuePath), baselinePath);
        },
        saveReason);

    addFigure(
        "database save, full model",
        [databasePath](benchmark::State& state) {
            application::Model model;
            fillModel(model);
            measureSave(state, [&] { model.save(databasePath, false); });
        },
        "one write of the same bytes + rename",
        [databasePath, baselinePath](benchmark::State& state) {
            writeOnce(state, contentsOf(databasePath), baselinePath);
        },
        saveReason);
}

} // namespace bench
