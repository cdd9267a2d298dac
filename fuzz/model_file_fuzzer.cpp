// The database file as the daemon finds it at start, possibly damaged. A file
// that loads is saved, and that save loaded into a fresh model and saved
// again: the two saves must be equal, or some member is saved and loaded
// differently.

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_file.h"
#include "model/model.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string input = fuzzing::scratchPath("database");
    static const std::string first = fuzzing::scratchPath("database-saved");
    static const std::string second = fuzzing::scratchPath("database-saved-again");
    fuzzing::writeScratchFile(input, data, size);

    application::Model model;
    try {
        model.load(input);
    } catch (const std::runtime_error&) {
        // Missing, foreign or short: refused, as documented; the model keeps
        // what was read.
        return 0;
    }
    model.save(first, false);
    application::Model reloaded;
    reloaded.load(first);
    reloaded.save(second, false);
    fuzzing::require(fuzzing::readScratchFile(first) == fuzzing::readScratchFile(second),
                     "a saved model loads back to the same model");
    return 0;
}
