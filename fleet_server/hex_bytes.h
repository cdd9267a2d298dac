#pragma once
// For tests of the fleet-server encoding and link: bytes written and shown as
// hex text.

#include "runtime/buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kavrin {
namespace test {

// "14 03 00 C2 05" -> the five bytes.
inline Buffer bytes(const std::string& hexText)
{
    Buffer buffer(0, 200);
    std::istringstream in(hexText);
    unsigned value;
    while (in >> std::hex >> value) {
        const uint8_t byte = static_cast<uint8_t>(value);
        buffer.append(&byte, 1);
    }
    return buffer;
}

inline std::string hex(const uint8_t* data, size_t size)
{
    std::string text;
    char digits[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", data[i]);
        text += digits;
    }
    return text;
}

inline std::string hex(const Buffer& buffer)
{
    return hex(buffer.data(), buffer.length());
}

inline std::string hex(const std::vector<uint8_t>& data)
{
    return hex(data.data(), data.size());
}

} // namespace test
} // namespace kavrin
