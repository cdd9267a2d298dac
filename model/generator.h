#pragma once

#include <cstdint>

namespace szn {
class AOutputArchive;
class AInputArchive;
}

namespace application {

// Draws the sequence numbers that order the inbox. Starts at 1 and counts up
// before each draw, so the first record gets 2.
struct Generator {
    uint32_t counter = 1;

    uint32_t next() { return ++counter; }

    // Archive form: the counter (4 bytes).
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace application
