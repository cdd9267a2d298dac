#pragma once
// Collects small writes into one buffer and serves small reads from another,
// in front of a data channel, so that the archives' few-byte reads and writes
// cost few system calls.

#include "runtime/data_channel.h"

#include <cstdint>
#include <memory>

namespace io {

class BufferedDataChannel : public IDataChannel {
public:
    // A size of 0 turns buffering off in that direction. The inner channel is
    // not owned.
    BufferedDataChannel(IDataChannel& inner, uint32_t writeSize, uint32_t readSize);
    // Tries to write what is pending and drops a failure, since a destructor
    // that throws ends the process. A writer that must learn of a failed
    // final write calls flush first.
    ~BufferedDataChannel() override;

    BufferedDataChannel(const BufferedDataChannel&) = delete;
    BufferedDataChannel& operator=(const BufferedDataChannel&) = delete;

    // At most one read of the inner channel; may return fewer bytes than
    // asked. A failing inner read throws std::runtime_error "cannot read".
    int read(void* data, int size) override;
    int readBuffer(Buffer& buffer) override;
    // Returns size or throws; any short inner write throws std::runtime_error
    // "cannot write all bytes" and leaves the pending bytes pending.
    int write(const void* data, int size) override;
    int writeBuffer(const Buffer& buffer) override;

    // Writes the pending bytes, which stay pending when that fails.
    void flush();

private:
    void writeAll(const void* data, uint32_t size);
    int readInner(void* data, uint32_t size);

    IDataChannel& inner_;
    const uint32_t writeCapacity_;
    std::unique_ptr<uint8_t[]> writeBuffer_;
    uint32_t writeLength_ = 0;
    const uint32_t readCapacity_;
    std::unique_ptr<uint8_t[]> readBuffer_;
    // The unread bytes are those from here to the end of the read buffer.
    uint32_t readPosition_;
};

} // namespace io
