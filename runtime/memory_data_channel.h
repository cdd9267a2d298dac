#pragma once
// A data channel over a byte vector, for tests that check the exact bytes an
// archive writes or feed it hand-built ones without a file.

#include "runtime/buffer.h"
#include "runtime/data_channel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace io {

class MemoryDataChannel : public IDataChannel {
public:
    MemoryDataChannel() = default;
    explicit MemoryDataChannel(std::vector<uint8_t> contents) : bytes(std::move(contents)) {}

    // Reads from position on; 0 at the end.
    int read(void* data, int size) override
    {
        const std::size_t count = std::min(static_cast<std::size_t>(size), bytes.size() - position);
        if (count)
            std::memcpy(data, bytes.data() + position, count);
        position += count;
        return static_cast<int>(count);
    }

    // Appends what fits below limit, like a full disk.
    int write(const void* data, int size) override
    {
        const std::size_t room = limit > bytes.size() ? limit - bytes.size() : 0;
        const std::size_t count = std::min(static_cast<std::size_t>(size), room);
        const uint8_t* in = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), in, in + count);
        return static_cast<int>(count);
    }

    int readBuffer(Buffer& buffer) override { return detail::readIntoFreeSpace(*this, buffer); }
    int writeBuffer(const Buffer& buffer) override { return detail::writeContents(*this, buffer); }

    std::vector<uint8_t> bytes;
    std::size_t position = 0;
    std::size_t limit = std::numeric_limits<std::size_t>::max();
};

} // namespace io
