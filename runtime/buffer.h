#pragma once
// The growable byte array of the daemon: encoded fleet-server messages, frames
// and the message-queue file's records. A value type with deep copies.

#include <cstdint>
#include <iosfwd>

namespace szn {
class AOutputArchive;
class AInputArchive;
}

class Buffer {
public:
    explicit Buffer(uint32_t capacity = 0, uint32_t growthPercent = 200);
    Buffer(const Buffer& other);
    Buffer& operator=(const Buffer& other);
    ~Buffer();

    uint32_t capacity() const { return capacity_; }
    uint32_t length() const { return length_; }
    uint32_t growthPercent() const { return growthPercent_; }
    uint32_t freeSpace() const { return capacity_ - length_; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }

    // Replaces the storage by one of the largest of capacity x growth / 100
    // (in 32-bit arithmetic), capacity + n and 32 bytes.
    void grow(uint32_t n);
    void setCapacity(uint32_t n);
    // Sets the number of bytes in use; refuses more than the capacity with
    // InvalidOperationException "invalid size".
    void setLength(uint32_t n);
    // Appends n bytes, growing by the shortfall first when they do not fit.
    void append(const void* bytes, uint32_t n);
    void clear() { length_ = 0; }

    // Archive form: capacity, length and growth percent as 4 bytes each, then
    // the length bytes. Type header version 1.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    // A stored length beyond the stored capacity is refused with ParseException.
    // The stored capacity is kept up to twice the length plus 64 bytes, which
    // covers what the daemon stores (messages grown by appending at 200
    // percent); a larger one, as in a damaged record, is cut to that.
    void load(szn::AInputArchive& archive);

private:
    void replaceStorage(uint32_t newCapacity);

    uint32_t capacity_;
    uint32_t length_;
    uint32_t growthPercent_;
    uint8_t* data_;
};

// Hexadecimal bytes separated by ':'; leaves the stream in hexadecimal mode.
std::ostream& operator<<(std::ostream& out, const Buffer& buffer);
