#pragma once
// Bounds-checked byte access shared by the node classes. Every read tests the
// position against the buffer's length before touching the storage.

#include "runtime/buffer.h"

#include <cstdint>

namespace kavrin {
namespace detail {

// std::out_of_range "idx is out of range" when position is not below the length.
uint8_t readByte(const Buffer& buffer, uint32_t position);
// std::out_of_range "idx is out of range" unless count bytes from position lie
// inside the buffer's length.
void requireBytes(const Buffer& buffer, uint32_t position, uint32_t count);
void appendByte(Buffer& buffer, uint8_t byte);

} // namespace detail
} // namespace kavrin
