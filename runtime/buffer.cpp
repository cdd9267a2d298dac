/*
 * A heap byte array with a capacity, the number of bytes in use and a growth percentage. Copies
 * are deep, and assignment reuses the storage when both capacities are equal. Growth, explicit
 * capacity changes and shrinking all go through replaceStorage. It takes the new storage first and
 * keeps only as many bytes as fit.
 */
#include "runtime/buffer.h"

#include "runtime/exceptions.h"

#include <algorithm>
#include <cstring>
#include <ostream>

Buffer::Buffer(uint32_t capacity, uint32_t growthPercent)
    : capacity_(capacity), length_(0), growthPercent_(growthPercent),
      data_(capacity ? new uint8_t[capacity] : nullptr)
{
}

Buffer::Buffer(const Buffer& other)
    : capacity_(other.capacity_), length_(other.length_), growthPercent_(other.growthPercent_),
      data_(other.capacity_ ? new uint8_t[other.capacity_] : nullptr)
{
    // Only the bytes in use are copied; the rest of the new storage stays uninitialized.
    if (length_)
        std::memcpy(data_, other.data_, length_);
}

Buffer& Buffer::operator=(const Buffer& other)
{
    if (this == &other)
        return *this;
    if (capacity_ != other.capacity_) {
        // Allocated before the old array is freed, so a failed allocation leaves this buffer
        // unchanged.
        uint8_t* storage = other.capacity_ ? new uint8_t[other.capacity_] : nullptr;
        delete[] data_;
        data_ = storage;
        capacity_ = other.capacity_;
    }
    length_ = other.length_;
    growthPercent_ = other.growthPercent_;
    if (length_)
        std::memcpy(data_, other.data_, length_);
    return *this;
}

Buffer::~Buffer()
{
    delete[] data_;
}

void Buffer::replaceStorage(uint32_t newCapacity)
{
    // The new storage is taken before the old one is given up, so a failed
    // allocation leaves the buffer as it was.
    uint8_t* storage = newCapacity ? new uint8_t[newCapacity] : nullptr;
    // Shrinking below the length drops the tail: capacity 64 with length 50, set to 40, keeps 40
    // bytes.
    length_ = std::min(length_, newCapacity);
    if (length_)
        std::memcpy(storage, data_, length_);
    delete[] data_;
    data_ = storage;
    capacity_ = newCapacity;
}

void Buffer::grow(uint32_t n)
{
    // Example: capacity 100 at 200 percent with n = 10 gives scaled 200 and needed 110, so 200;
    // from capacity 0 both are small and the floor of 32 applies.
    const uint32_t scaled = static_cast<uint32_t>(capacity_ * growthPercent_) / 100u;
    const uint32_t needed = capacity_ + n;
    // A wrapped sum is smaller than the capacity, so this catches a request beyond 32 bits.
    if (needed < capacity_)
        throw InvalidOperationException("invalid size");
    replaceStorage(std::max({scaled, needed, uint32_t{32}}));
}

void Buffer::setCapacity(uint32_t n)
{
    if (n != capacity_)
        replaceStorage(n);
}

void Buffer::setLength(uint32_t n)
{
    if (n > capacity_)
        throw InvalidOperationException("invalid size");
    length_ = n;
}

void Buffer::append(const void* bytes, uint32_t n)
{
    if (n == 0)
        return;
    if (n > UINT32_MAX - length_)
        throw InvalidOperationException("invalid size");
    // Example: length 30, capacity 32, n = 5 grows by the shortfall of 3; at 200 percent the new
    // capacity is max(64, 35, 32) = 64.
    if (length_ + n > capacity_)
        grow(length_ + n - capacity_);
    std::memcpy(data_ + length_, bytes, n);
    length_ += n;
}

std::ostream& operator<<(std::ostream& out, const Buffer& buffer)
{
    out << std::hex;
    for (uint32_t i = 0; i < buffer.length(); ++i) {
        if (i)
            out << ':';
        // Each nibble is printed separately, so every byte takes exactly two digits: 0x0A prints
        // as "0a".
        out << (buffer.data()[i] >> 4) << (buffer.data()[i] & 0x0f);
    }
    return out;
}
