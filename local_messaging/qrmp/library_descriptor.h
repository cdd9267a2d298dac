#pragma once
// The library gives no call for the descriptor of a connection or a server:
// it lies at a fixed byte offset inside the library's object.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qrmp {

inline int descriptorAt(const void* object, std::size_t offset)
{
    int32_t descriptor = -1;
    std::memcpy(&descriptor, static_cast<const unsigned char*>(object) + offset, sizeof descriptor);
    return descriptor;
}

} // namespace qrmp
