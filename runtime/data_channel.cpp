/*
 * Implements the descriptor-owning channel and its read(2)/write(2) data channel, turning failed
 * system calls into OS exceptions through throwOSError. The detail Buffer helpers work only
 * through the virtual read and write of IDataChannel, so a subclass that overrides those also
 * changes what readBuffer and writeBuffer do.
 */
#include "runtime/data_channel.h"

#include "runtime/buffer.h"
#include "runtime/exceptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace io {

AChannelBase::~AChannelBase()
{
    if (descriptor_ != -1)
        ::close(descriptor_);
}

int AChannelBase::close()
{
    if (descriptor_ == -1)
        return -1;
    selected = false;
    // The descriptor is cleared before close(2) runs, so the throw below finds the channel already
    // closed, and a second close returns -1.
    const int closing = descriptor_;
    descriptor_ = -1;
    if (::close(closing) == -1)
        throwOSError(errno);
    return 0;
}

void AChannelBase::setBlocking(bool blocking)
{
    const int flags = ::fcntl(descriptor_, F_GETFL);
    if (flags == -1)
        throwOSError(errno);
    // Only O_NONBLOCK changes; the other status flags read with F_GETFL are written back as they
    // were.
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (::fcntl(descriptor_, F_SETFL, wanted) == -1)
        throwOSError(errno);
}

void AChannelBase::adopt(int descriptor)
{
    // errno is read here, so adopt must come straight after the call that failed.
    if (descriptor == -1)
        throwOSError(errno);
    descriptor_ = descriptor;
}

int ADataChannel::read(void* data, int size)
{
    const ssize_t count = ::read(descriptor(), data, static_cast<size_t>(size));
    if (count == -1) {
        if (errno == EAGAIN)
            return -1;
        throwOSError(errno);
    }
    return static_cast<int>(count);
}

int ADataChannel::readBuffer(Buffer& buffer)
{
    return detail::readIntoFreeSpace(*this, buffer);
}

int ADataChannel::write(const void* data, int size)
{
    const ssize_t count = ::write(descriptor(), data, static_cast<size_t>(size));
    if (count == -1)
        throwOSError(errno);
    return static_cast<int>(count);
}

int ADataChannel::writeBuffer(const Buffer& buffer)
{
    return detail::writeContents(*this, buffer);
}

namespace detail {

int readIntoFreeSpace(IDataChannel& channel, Buffer& buffer)
{
    const uint32_t free = buffer.freeSpace();
    // Clamped because read takes an int: a free space above INT_MAX is offered as INT_MAX bytes.
    const int size = free > INT_MAX ? INT_MAX : static_cast<int>(free);
    // Points just past the stored bytes, where the free space starts; a buffer without storage
    // passes nullptr.
    uint8_t* end = buffer.data() ? buffer.data() + buffer.length() : nullptr;
    const int count = channel.read(end, size);
    if (count < 0)
        return count;
    if (static_cast<uint32_t>(count) > free)
        throw InvalidOperationException("invalid size");
    buffer.setLength(buffer.length() + static_cast<uint32_t>(count));
    return count;
}

int writeContents(IDataChannel& channel, const Buffer& buffer)
{
    return channel.write(buffer.data(), static_cast<int>(buffer.length()));
}

} // namespace detail

} // namespace io
