// Buffer's archive form: capacity, length and growth percent, then the length
// bytes.

#include "runtime/archive.h"
#include "runtime/buffer.h"
#include "runtime/exceptions.h"

#include <cstring>
#include <vector>

void Buffer::save(szn::AOutputArchive& archive) const
{
    archive.writeUInt32(capacity_);
    archive.writeUInt32(length_);
    archive.writeUInt32(growthPercent_);
    if (length_)
        archive.write(data_, length_);
}

void Buffer::load(szn::AInputArchive& archive)
{
    const uint32_t capacity = archive.readUInt32();
    const uint32_t length = archive.readUInt32();
    const uint32_t growthPercent = archive.readUInt32();
    if (length > capacity)
        throw ParseException("invalid buffer length");

    // The bytes are read before storage of the stored capacity is taken, in
    // pieces as they arrive: a damaged record then fails at the end of the
    // file instead of reserving memory for bytes that are not there.
    constexpr uint32_t pieceSize = 2048;
    std::vector<uint8_t> bytes;
    while (bytes.size() < length) {
        const uint32_t done = static_cast<uint32_t>(bytes.size());
        const uint32_t piece = length - done < pieceSize ? length - done : pieceSize;
        bytes.resize(done + piece);
        archive.read(bytes.data() + done, piece);
    }

    if (capacity != capacity_) {
        uint8_t* storage = capacity ? new uint8_t[capacity] : nullptr;
        delete[] data_;
        data_ = storage;
        capacity_ = capacity;
    }
    length_ = length;
    growthPercent_ = growthPercent;
    if (length_)
        std::memcpy(data_, bytes.data(), length_);
}
