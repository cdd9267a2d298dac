#include "fleet_server/node_bytes.h"

#include <stdexcept>

namespace kavrin {
namespace detail {

uint8_t readByte(const Buffer& buffer, uint32_t position)
{
    requireBytes(buffer, position, 1);
    return buffer.data()[position];
}

void requireBytes(const Buffer& buffer, uint32_t position, uint32_t count)
{
    // Written so that neither side can wrap around in 32 bits.
    if (position > buffer.length() || count > buffer.length() - position)
        throw std::out_of_range("idx is out of range");
}

void appendByte(Buffer& buffer, uint8_t byte)
{
    buffer.append(&byte, 1);
}

} // namespace detail
} // namespace kavrin
