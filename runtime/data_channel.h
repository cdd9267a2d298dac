#pragma once
// Channels that own one file descriptor, and the byte-stream interface that
// files, sockets and the buffered layer share.

#include "runtime/channel.h"

class Buffer;

namespace io {

// Owns one descriptor. A virtual base, so that a class deriving both the data
// interface and the socket helpers holds a single descriptor.
class AChannelBase : public AChannel {
public:
    // Closes a descriptor still held; a failure cannot be reported here.
    ~AChannelBase() override;

    // Returns -1 when already closed, else closes and returns 0. A failing
    // close(2) throws, but the channel is closed all the same: the descriptor
    // is released by the kernel either way, and closing it a second time could
    // close one that has since been reused.
    int close() override;
    int descriptor() const override { return descriptor_; }

    // Clears O_NONBLOCK for true, sets it for false.
    void setBlocking(bool blocking);

protected:
    AChannelBase() = default;

    // Takes over the result of a call that creates a descriptor; -1 throws
    // the OS exception for errno.
    void adopt(int descriptor);

private:
    int descriptor_ = -1;
};

class IDataChannel {
public:
    virtual ~IDataChannel() = default;
    // The byte count; 0 at the end of the data; -1 when a non-blocking
    // descriptor has nothing to read.
    virtual int read(void* data, int size) = 0;
    // Reads into the free space of the buffer and adds the count to its
    // length; a negative result leaves the buffer untouched.
    virtual int readBuffer(Buffer& buffer) = 0;
    // The count written, which may be less than size.
    virtual int write(const void* data, int size) = 0;
    // Writes the first length bytes of the buffer.
    virtual int writeBuffer(const Buffer& buffer) = 0;
};

// A data channel over the descriptor: read(2) and write(2).
class ADataChannel : public IDataChannel, public virtual AChannelBase {
public:
    // EAGAIN gives -1; every other failure throws.
    int read(void* data, int size) override;
    int readBuffer(Buffer& buffer) override;
    // Every failure throws, EAGAIN included.
    int write(const void* data, int size) override;
    int writeBuffer(const Buffer& buffer) override;

protected:
    ADataChannel() = default;
};

namespace detail {

// The Buffer operations of every data channel, over its own read and write.
// A count beyond the free space throws InvalidOperationException
// "invalid size" and leaves the length unchanged.
int readIntoFreeSpace(IDataChannel& channel, Buffer& buffer);
int writeContents(IDataChannel& channel, const Buffer& buffer);

} // namespace detail

} // namespace io
