// The message-queue file as the daemon finds it at start, possibly damaged.
// A file that loads is saved again and reloaded: both loads must give the
// same queue, or the saving and the loading disagree.

#include "fleet_server/link/queue_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using kavrin::detail::MessageQueue;

bool sameEntries(const MessageQueue& a, const MessageQueue& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Buffer& x = *a[i].message;
        const Buffer& y = *b[i].message;
        if (a[i].flag != b[i].flag || x.capacity() != y.capacity() || x.length() != y.length() ||
            x.growthPercent() != y.growthPercent() ||
            (x.length() && std::memcmp(x.data(), y.data(), x.length()) != 0))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string input = fuzzing::scratchPath("queue");
    static const std::string resaved = fuzzing::scratchPath("queue-resaved");
    fuzzing::writeScratchFile(input, data, size);

    MessageQueue loaded;
    try {
        kavrin::detail::loadMessageQueue(input, loaded);
    } catch (const std::runtime_error&) {
        // Missing, foreign or short: refused, as documented.
        return 0;
    }
    kavrin::detail::saveMessageQueue(resaved, MessageQueue(), loaded, false);
    MessageQueue reloaded;
    kavrin::detail::loadMessageQueue(resaved, reloaded);
    fuzzing::require(sameEntries(loaded, reloaded), "a saved queue loads back to the same entries");
    return 0;
}
