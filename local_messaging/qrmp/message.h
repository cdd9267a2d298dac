#pragma once
// One message of the message-passing library: a flat set of named, typed
// fields. The library message is created on first use and destroyed with
// this object, which is why it cannot be copied; on the send path it is
// shared through a boost::shared_ptr instead.

#include "libqrmp/qrmp.h"
#include "runtime/non_copyable.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qrmp {

class Message : public NonCopyable {
public:
    Message() = default;
    ~Message();

    // The library message, created first when there is none yet.
    QRMPMessage* handle() const;
    // Drops every field; the library message stays.
    void clear();
    // Takes over a library message, destroying the one held before. When that
    // destroy fails, the given message is destroyed too and the object is
    // left empty before the failure is thrown.
    void attach(QRMPMessage* handle);

    // Every call throws the library's failure as an AQRMPException; a get
    // stores into its output only on success, so an absent field
    // (QRMPException<-1015>) leaves the output as it was.
    void setInt8(const char* name, int8_t value);
    void setUint8(const char* name, uint8_t value);
    void setInt16(const char* name, int16_t value);
    void setUint16(const char* name, uint16_t value);
    void setInt32(const char* name, int32_t value);
    void setUint32(const char* name, uint32_t value);
    void setLong64(const char* name, int64_t value);
    void setBool(const char* name, bool value);
    void setChr(const char* name, char value);
    void setStr(const char* name, const std::string& value);

    void getInt8(const char* name, int8_t& value) const;
    void getUint8(const char* name, uint8_t& value) const;
    void getInt16(const char* name, int16_t& value) const;
    void getUint16(const char* name, uint16_t& value) const;
    void getInt32(const char* name, int32_t& value) const;
    void getUint32(const char* name, uint32_t& value) const;
    void getLong64(const char* name, int64_t& value) const;
    void getBool(const char* name, bool& value) const;
    void getChr(const char* name, char& value) const;
    // The text up to its first zero byte, never beyond the size the library
    // reports for the field.
    void getStr(const char* name, std::string& value) const;

    // The bytes of the names and values set through this object since it
    // was created, cleared or attached: what a queued message holds, for the
    // bounds of the gateways' queues. A field set twice counts twice.
    size_t byteSize() const { return byteSize_; }

    // Texts of up to this many bytes, terminating zero included, are read
    // without a heap allocation.
    static constexpr int stackTextSize = 512;

private:
    // Throws a failed set's result; counts a field that was set.
    void stored(int result, const char* name, size_t valueSize);

    // Reading a field of a message that was never used still needs a library
    // message (one without fields), so even const calls may create it.
    mutable QRMPMessage* handle_ = nullptr;
    size_t byteSize_ = 0;
};

} // namespace qrmp
