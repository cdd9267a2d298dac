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

    // Spare room beyond the bytes is only a head start for later appends. A
    // damaged record could ask for gigabytes of it, so no more is taken than
    // growing to the stored length at 200 percent can have left over.
    const uint64_t mostSpareRoom = 2 * static_cast<uint64_t>(length) + 64;
    const uint32_t keptCapacity = capacity < mostSpareRoom ? capacity : static_cast<uint32_t>(mostSpareRoom);
    if (keptCapacity != capacity_) {
        uint8_t* storage = keptCapacity ? new uint8_t[keptCapacity] : nullptr;
        delete[] data_;
        data_ = storage;
        capacity_ = keptCapacity;
    }
    length_ = length;
    growthPercent_ = growthPercent;
    if (length_)
        std::memcpy(data_, bytes.data(), length_);
}
