/*
 * Wraps an inner data channel with a write buffer and a read buffer, each a fixed array whose size
 * 0 means no buffering. Writes gather in the write buffer and reach the inner channel as whole
 * buffers, through flush, or directly when they are too large to buffer. Reads take bytes from the
 * read buffer and refill it with one inner read, or read straight into the caller's memory when
 * the request outruns the buffer. Inner failures become std::runtime_error, and the write counter
 * moves only after an inner write succeeds, so pending bytes survive a failure.
 */
#include "runtime/buffered_data_channel.h"

#include <cstring>
#include <stdexcept>

namespace io {

namespace {

std::unique_ptr<uint8_t[]> storage(uint32_t size)
{
    // A size of 0 gets no array, and the size checks below then send every read and write straight
    // to the inner channel.
    return size ? std::make_unique<uint8_t[]>(size) : nullptr;
}

} // namespace

// readPosition_ starts at the end of the read buffer, meaning nothing is held yet.
BufferedDataChannel::BufferedDataChannel(IDataChannel& inner, uint32_t writeSize, uint32_t readSize)
    : inner_(inner), writeCapacity_(writeSize), writeBuffer_(storage(writeSize)),
      readCapacity_(readSize), readBuffer_(storage(readSize)), readPosition_(readSize)
{
}

BufferedDataChannel::~BufferedDataChannel()
{
    try {
        flush();
    } catch (...) {
    }
}

int BufferedDataChannel::read(void* data, int size)
{
    if (size <= 0)
        return 0;
    const uint32_t wanted = static_cast<uint32_t>(size);
    uint8_t* out = static_cast<uint8_t*>(data);
    const uint32_t held = readCapacity_ - readPosition_;
    if (wanted <= held) {
        std::memcpy(out, readBuffer_.get() + readPosition_, wanted);
        readPosition_ += wanted;
        return size;
    }

    if (held)
        std::memcpy(out, readBuffer_.get() + readPosition_, held);
    // The held bytes are already copied out, so the buffer is marked empty before any inner read.
    readPosition_ = readCapacity_;
    // The rest goes straight to the caller when it exceeds a whole buffer: with capacity 16, 8
    // held and 40 asked, 32 are read directly.
    if (wanted - held > readCapacity_)
        return static_cast<int>(held) + readInner(out + held, wanted - held);

    const int count = readInner(readBuffer_.get(), readCapacity_);
    // End of the inner stream: only the held bytes are returned, possibly 0.
    if (count == 0)
        return static_cast<int>(held);
    // Unread bytes live at the end of the buffer.
    const uint32_t received = static_cast<uint32_t>(count);
    // Moves the received bytes to the end, where unread bytes live: 10 received into 8192 gives
    // position 8182.
    readPosition_ = readCapacity_ - received;
    if (readPosition_)
        std::memmove(readBuffer_.get() + readPosition_, readBuffer_.get(), received);
    const uint32_t taken = received < wanted - held ? received : wanted - held;
    std::memcpy(out + held, readBuffer_.get() + readPosition_, taken);
    readPosition_ += taken;
    return static_cast<int>(held + taken);
}

int BufferedDataChannel::readBuffer(Buffer& buffer)
{
    return detail::readIntoFreeSpace(*this, buffer);
}

int BufferedDataChannel::write(const void* data, int size)
{
    if (size <= 0)
        return 0;
    const uint32_t count = static_cast<uint32_t>(size);
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const uint32_t free = writeCapacity_ - writeLength_;
    if (count <= free) {
        std::memcpy(writeBuffer_.get() + writeLength_, in, count);
        writeLength_ += count;
    } else if (count - free <= writeCapacity_) {
        // With 8000 pending of 8192 and 500 written, 192 fill the buffer, it goes out whole, and
        // 308 stay pending.
        std::memcpy(writeBuffer_.get() + writeLength_, in, free);
        // writeLength_ is not yet changed, so a throw here leaves only the earlier bytes pending;
        // the bytes just copied lie past it and are ignored.
        writeAll(writeBuffer_.get(), writeCapacity_);
        std::memcpy(writeBuffer_.get(), in + free, count - free);
        writeLength_ = count - free;
    } else {
        // Pending bytes go out first, so the inner channel sees the bytes in order.
        flush();
        writeAll(in, count);
    }
    return size;
}

int BufferedDataChannel::writeBuffer(const Buffer& buffer)
{
    return detail::writeContents(*this, buffer);
}

void BufferedDataChannel::flush()
{
    if (writeLength_ == 0)
        return;
    writeAll(writeBuffer_.get(), writeLength_);
    // Reset only after writeAll returned, so a failed flush can be retried.
    writeLength_ = 0;
}

void BufferedDataChannel::writeAll(const void* data, uint32_t size)
{
    if (inner_.write(data, static_cast<int>(size)) != static_cast<int>(size))
        throw std::runtime_error("cannot write all bytes");
}

int BufferedDataChannel::readInner(void* data, uint32_t size)
{
    const int count = inner_.read(data, static_cast<int>(size));
    if (count < 0)
        throw std::runtime_error("cannot read");
    return count;
}

} // namespace io
