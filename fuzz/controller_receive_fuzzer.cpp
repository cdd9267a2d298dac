// One payload from the fleet server as the daemon's controller takes it in:
// decoded, checked against the reference history and the activation filter,
// dispatched to its handler or answered with an ErrorMsg. Each input meets a
// controller of its own over an activated unit's data, so a finding replays
// alone.
//
// Nothing may escape the controller, and what it leaves must stay usable:
// after its stop both files load again (unless the payload asked for a wipe),
// and every message it queued for the server reads back as a message.
//
// No device identifier file exists here, so the controller stops its start
// after loading the data, before any link opens; answers that need the
// identifier fail inside their handler, which the controller absorbs.

#include "daemon/controller.h"
#include "fleet_server/link/queue_file.h"
#include "fleet_server/message.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_file.h"
#include "model/model.h"
#include "runtime/exceptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

bool exists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

bool readsAsMessage(const Buffer& payload)
{
    try {
        kavrin::Message message;
        message.fromBuffer(payload);
        return true;
    } catch (const ParseException&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every input saves both files with a sync; a memory file system keeps
    // that cheap where there is one.
    if (!::getenv("TMPDIR") && exists("/dev/shm"))
        ::setenv("TMPDIR", "/dev/shm", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string database = fuzzing::scratchPath("database");
    static const std::string queue = fuzzing::scratchPath("message-queue");
    application::Model activated;
    activated.activated = true;
    activated.save(database, false);
    ::unlink(queue.c_str());

    Buffer payload(0, 200);
    payload.append(data, static_cast<uint32_t>(size));
    bool wipe;
    {
        application::Controller controller(database, queue, "fuzz-ui", "fuzz-modem");
        try {
            controller.onLoopStart();
        } catch (const std::runtime_error&) {
            // No device identifier: the data are loaded before it is read.
        }
        kavrin::Gateway gateway; // names the link the payload came on
        controller.onMessage(gateway, payload);
        controller.onLoopStop();
        wipe = !exists(database);
    }
    if (wipe) {
        fuzzing::require(!exists(queue), "a wipe removes both files");
        return 0;
    }
    application::Model stored;
    stored.load(database);
    kavrin::detail::MessageQueue queued;
    kavrin::detail::loadMessageQueue(queue, queued);
    for (const kavrin::detail::QueueEntry& entry : queued)
        fuzzing::require(readsAsMessage(*entry.message), "every queued message reads back as a message");
    return 0;
}
