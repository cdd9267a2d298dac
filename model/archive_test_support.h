#pragma once
// Archives over memory for the record tests: the exact bytes a save writes,
// and loads from hand-built bytes.

#include "runtime/archive.h"
#include "runtime/memory_data_channel.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace testing_archive {

// "01 00 2a000000" -> {0x01, 0x00, 0x2a, 0x00, 0x00, 0x00}: pairs of hex
// digits, spaces ignored.
inline std::vector<uint8_t> hexBytes(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An archive that keeps what is written.
struct MemoryOutput {
    io::MemoryDataChannel channel;
    szn::DataChannelOutputArchive archive{channel};
    const std::vector<uint8_t>& bytes() const { return channel.bytes; }
};

// An archive over the given bytes.
struct MemoryInput {
    explicit MemoryInput(std::vector<uint8_t> bytes) : channel(std::move(bytes)) {}
    io::MemoryDataChannel channel;
    szn::DataChannelInputArchive archive{channel};
    bool atEnd() const { return channel.position == channel.bytes.size(); }
};

// The bytes of `value` saved through a fresh archive, its header included.
template <class T>
std::vector<uint8_t> savedBytes(const T& value)
{
    MemoryOutput out;
    out.archive.save(value);
    return out.bytes();
}

} // namespace testing_archive
