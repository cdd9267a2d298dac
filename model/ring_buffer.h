#pragma once
// A first-in first-out circular queue that grows on demand: the detectors'
// windows of GPS fixes and the history of received message references.
// Elements are kept oldest first; once a window has reached its size it no
// longer allocates.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>

template <class T>
class ring_buffer {
    template <class Ring, class Value>
    class basic_iterator;

public:
    using value_type = T;
    using size_type = uint32_t;
    using iterator = basic_iterator<ring_buffer, T>;
    using const_iterator = basic_iterator<const ring_buffer, const T>;

    ring_buffer() = default;
    // The owners hold their rings in place; nothing copies one.
    ring_buffer(const ring_buffer&) = delete;
    ring_buffer& operator=(const ring_buffer&) = delete;

    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint32_t capacity() const { return capacity_; }

    T& front() { return storage_[head_]; }
    const T& front() const { return storage_[head_]; }
    T& back() { return storage_[slot(size_ - 1)]; }
    const T& back() const { return storage_[slot(size_ - 1)]; }

    void pushBack(const T& value)
    {
        if (size_ == maxCapacity())
            throw std::length_error("ring_buffer is full");
        // value may be an element of this ring, which growing would free.
        const T copy(value);
        reserve(size_ + 1);
        storage_[slot(size_)] = copy;
        ++size_;
    }

    // The name the archive's container serializer appends through, so that a
    // ring loads element by element as its bytes are read.
    void push_back(const T& value) { pushBack(value); }

    void popFront()
    {
        if (size_ == 0)
            return;
        head_ = slot(1);
        --size_;
    }

    void popBack()
    {
        if (size_ != 0)
            --size_;
    }

    // The storage stays allocated.
    void clear()
    {
        size_ = 0;
        head_ = 0;
    }

    // Makes room for n elements, growing to at least one and a half times the
    // capacity. The new storage is filled before the old one is given up, so a
    // failed allocation or copy leaves the ring as it was. The growth is
    // computed in 64 bits and capped where the element count or the byte size
    // of the storage would no longer fit.
    void reserve(uint32_t n)
    {
        if (n <= capacity_)
            return;
        if (n > maxCapacity())
            throw std::length_error("ring_buffer too large");
        const uint64_t grown = uint64_t{capacity_} + capacity_ / 2;
        const uint32_t newCapacity =
            std::max(n, static_cast<uint32_t>(std::min<uint64_t>(grown, maxCapacity())));
        std::unique_ptr<T[]> fresh(new T[newCapacity]);
        for (uint32_t i = 0; i < size_; ++i)
            fresh[i] = storage_[slot(i)];
        storage_ = std::move(fresh);
        capacity_ = newCapacity;
        head_ = 0;
    }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size_); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

private:
    static constexpr uint32_t maxCapacity()
    {
        return static_cast<uint32_t>(std::min<uint64_t>(std::numeric_limits<uint32_t>::max(),
                                                        std::numeric_limits<size_t>::max() / sizeof(T)));
    }

    // Storage position of the element `offset` places after the oldest one,
    // wrapping at the end of the storage; offset is at most the capacity, so
    // nothing here can overflow.
    uint32_t slot(uint32_t offset) const
    {
        const uint32_t untilEnd = capacity_ - head_;
        return offset < untilEnd ? head_ + offset : offset - untilEnd;
    }

    std::unique_ptr<T[]> storage_;
    uint32_t capacity_ = 0;
    uint32_t head_ = 0; // storage position of the oldest element
    uint32_t size_ = 0;
};

// Walks the ring from the oldest to the newest element.
template <class T>
template <class Ring, class Value>
class ring_buffer<T>::basic_iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<Value>;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    basic_iterator() = default;
    basic_iterator(Ring* ring, uint32_t index) : ring_(ring), index_(index) {}

    reference operator*() const { return ring_->storage_[ring_->slot(index_)]; }
    pointer operator->() const { return &**this; }

    basic_iterator& operator++()
    {
        ++index_;
        return *this;
    }
    basic_iterator operator++(int)
    {
        basic_iterator before = *this;
        ++index_;
        return before;
    }

    friend bool operator==(const basic_iterator& a, const basic_iterator& b)
    {
        return a.ring_ == b.ring_ && a.index_ == b.index_;
    }
    friend bool operator!=(const basic_iterator& a, const basic_iterator& b) { return !(a == b); }

private:
    Ring* ring_ = nullptr;
    uint32_t index_ = 0; // elements after the oldest one
};
