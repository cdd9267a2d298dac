#pragma once
// References of the messages sent with acknowledgement: 0 after the data are
// cleared, then 1 to 32766 over and over, so 0 (which empties the server's
// history) is never sent again.

#include <cstdint>

namespace application {

constexpr uint32_t highestMessageReference = 32766;

inline uint32_t nextMessageReference(uint32_t reference)
{
    // Compared before adding: a damaged stored value must not wrap to 0.
    return reference >= highestMessageReference ? 1 : reference + 1;
}

} // namespace application
