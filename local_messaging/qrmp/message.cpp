/*
 * Wraps one library message whose handle is created lazily by handle(), through which every set,
 * get and clear goes, so even a const get on a fresh object creates an empty message. Each set
 * hands the library's result to stored, which throws on failure and only after success adds the
 * name's length plus the value's byte width to byteSize_; clear and attach set that count back to
 * zero. getStr asks the library for the field's size first, then reads into a zeroed buffer of
 * exactly that size.
 */
#include "local_messaging/qrmp/message.h"

#include "local_messaging/qrmp/exceptions.h"

#include <cstring>
#include <memory>

namespace qrmp {

namespace {

// Reads through a local of the library's out type, so that the caller's value
// changes only when the call succeeded.
template <class Out, class Value>
void fetch(int (*get)(const QRMPMessage*, const char*, Out*), const QRMPMessage* handle, const char* name,
              Value& value)
{
    // Value-initialized, so a library that reports success without writing still yields zero.
    Out out{};
    checkResult(get(handle, name, &out));
    // Converts the library's out type, deduced from the function pointer, to the caller's type;
    // this runs only if checkResult did not throw.
    value = static_cast<Value>(out);
}

} // namespace

Message::~Message()
{
    // A message that was never used hands the library a null handle; the
    // refusal that comes back does not matter.
    QRMPMessageDestroy(handle_);
}

QRMPMessage* Message::handle() const
{
    if (handle_ == nullptr) {
        // Created into a local so that handle_ stays null when creation fails and checkResult
        // throws; the next call tries to create it again.
        QRMPMessage* created = nullptr;
        checkResult(QRMPMessageCreate(&created));
        handle_ = created;
    }
    return handle_;
}

void Message::clear()
{
    checkResult(QRMPMessageClear(handle()));
    // Reset only after the library cleared the fields; a failed clear keeps the old count.
    byteSize_ = 0;
}

void Message::attach(QRMPMessage* handle)
{
    const int result = QRMPMessageDestroy(handle_);
    // Emptied before any throw, so the destructor never tries to destroy the old handle a second
    // time.
    handle_ = nullptr;
    byteSize_ = 0;
    // A null handle_, from a message never used, makes the destroy fail with QRMP_E_NULL_MESSAGE,
    // which is accepted like success.
    if (result != 0 && result != QRMP_E_NULL_MESSAGE) {
        // The old handle is beyond saving; the new one must not leak.
        QRMPMessageDestroy(handle);
        throwQRMPError(result);
    }
    handle_ = handle;
}

void Message::stored(int result, const char* name, size_t valueSize)
{
    checkResult(result);
    // Texts count their characters without a terminating zero: name "Text" with value "abc" adds 4
    // + 3 = 7.
    byteSize_ += std::strlen(name) + valueSize;
}

void Message::setInt8(const char* name, int8_t value) { stored(QRMPSetFieldInt8(handle(), name, value), name, 1); }
void Message::setUint8(const char* name, uint8_t value) { stored(QRMPSetFieldUint8(handle(), name, value), name, 1); }
void Message::setInt16(const char* name, int16_t value) { stored(QRMPSetFieldInt16(handle(), name, value), name, 2); }
void Message::setUint16(const char* name, uint16_t value)
{
    stored(QRMPSetFieldUint16(handle(), name, value), name, 2);
}
void Message::setInt32(const char* name, int32_t value) { stored(QRMPSetFieldInt32(handle(), name, value), name, 4); }
void Message::setUint32(const char* name, uint32_t value)
{
    stored(QRMPSetFieldUint32(handle(), name, value), name, 4);
}
void Message::setLong64(const char* name, int64_t value)
{
    stored(QRMPSetFieldLong64(handle(), name, value), name, 8);
}
void Message::setBool(const char* name, bool value)
{
    // Passed to the library as 1 or 0 and counted as one byte.
    stored(QRMPSetFieldBool(handle(), name, value ? 1 : 0), name, 1);
}
void Message::setChr(const char* name, char value) { stored(QRMPSetFieldChr(handle(), name, value), name, 1); }
void Message::setStr(const char* name, const std::string& value)
{
    stored(QRMPSetFieldStr(handle(), name, value.c_str()), name, value.size());
}

void Message::getInt8(const char* name, int8_t& value) const { fetch(QRMPGetFieldInt8, handle(), name, value); }
void Message::getUint8(const char* name, uint8_t& value) const { fetch(QRMPGetFieldUint8, handle(), name, value); }
void Message::getInt16(const char* name, int16_t& value) const { fetch(QRMPGetFieldInt16, handle(), name, value); }
void Message::getUint16(const char* name, uint16_t& value) const { fetch(QRMPGetFieldUint16, handle(), name, value); }
void Message::getInt32(const char* name, int32_t& value) const { fetch(QRMPGetFieldInt32, handle(), name, value); }
void Message::getUint32(const char* name, uint32_t& value) const { fetch(QRMPGetFieldUint32, handle(), name, value); }
void Message::getLong64(const char* name, int64_t& value) const { fetch(QRMPGetFieldLong64, handle(), name, value); }
void Message::getBool(const char* name, bool& value) const { fetch(QRMPGetFieldBool, handle(), name, value); }
void Message::getChr(const char* name, char& value) const { fetch(QRMPGetFieldChr, handle(), name, value); }

void Message::getStr(const char* name, std::string& value) const
{
    // A negative result is the library's error code, not a size; for text the size includes the
    // terminating zero, so "abc" reports 4.
    const int size = QRMPGetFieldSize(handle(), name);
    if (size < 0)
        throwQRMPError(size);
    // Zeroed, so that a library that writes less than it reported still
    // leaves a terminated text.
    char stackBuffer[stackTextSize] = {};
    std::unique_ptr<char[]> heapBuffer;
    char* buffer = stackBuffer;
    // A size equal to stackTextSize still fits on the stack: a 511-character text reports 512 and
    // stays there, a 512-character one reports 513 and goes to the heap.
    if (size > stackTextSize) {
        // The trailing () zero-fills the heap buffer as the stack one is zeroed.
        heapBuffer.reset(new char[size]());
        buffer = heapBuffer.get();
    }
    // The reported size is passed as the buffer's capacity.
    checkResult(QRMPGetFieldStr(handle(), name, buffer, size));
    // strnlen stops at size, so a buffer filled without any zero gives exactly size bytes, and a
    // size of zero gives an empty text.
    value.assign(buffer, ::strnlen(buffer, static_cast<size_t>(size)));
}

} // namespace qrmp
