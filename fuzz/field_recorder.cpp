/*
 * Discovers which fields a local message class reads by parsing an empty message while the
 * linker-wrapped library getters are diverted. While recorded points at a list, each wrapper
 * appends the asked name and type and answers with 1, or with "1" for a text; at any other time it
 * forwards to the real library function. Because recorded is a single global, only one recording
 * can run at a time.
 */
#include "fuzz/field_recorder.h"

#include "local_messaging/qrmp/message.h"

#include <cstring>

namespace fuzzing {
namespace {

// The fields read so far while recording; null otherwise.
std::vector<InputField>* recorded = nullptr;

// Every numeric type, bool included, is answered with 1 and a success code of 0, so parse always
// sees a readable value and continues to its next field.
template <class T>
int answer(const char* name, QRMPFieldType type, T* value)
{
    recorded->push_back(InputField{name, type, 1, ""});
    *value = 1;
    return 0;
}

} // namespace

// recorded is set only around parse and cleared after it, even when parse throws, because the
// catch takes every exception; later getter calls therefore reach the real library.
std::vector<InputField> fieldsReadBy(qrmp::AMessage& message)
{
    std::vector<InputField> fields;
    qrmp::Message empty;
    empty.handle();
    recorded = &fields;
    try {
        message.parse(empty);
    } catch (...) {
        // "not implemented": a class that only the daemon sends.
    }
    recorded = nullptr;
    return fields;
}

} // namespace fuzzing

using fuzzing::answer;
using fuzzing::recorded;

extern "C" {

// Each wrapper keeps the real getter's signature and falls back to it whenever no recording is
// active.
#define QRVD_RECORDED_GETTER(Name, CType, FieldType)                                              \
    int __real_QRMPGetField##Name(const QRMPMessage* message, const char* name, CType* value);     \
    int __wrap_QRMPGetField##Name(const QRMPMessage* message, const char* name, CType* value)      \
    {                                                                                              \
        return recorded ? answer(name, FieldType, value) : __real_QRMPGetField##Name(message, name, value); \
    }

QRVD_RECORDED_GETTER(Int8, int8_t, QRMP_FIELD_INT8)
QRVD_RECORDED_GETTER(Uint8, uint8_t, QRMP_FIELD_UINT8)
QRVD_RECORDED_GETTER(Int16, int16_t, QRMP_FIELD_INT16)
QRVD_RECORDED_GETTER(Uint16, uint16_t, QRMP_FIELD_UINT16)
QRVD_RECORDED_GETTER(Int32, int32_t, QRMP_FIELD_INT32)
QRVD_RECORDED_GETTER(Uint32, uint32_t, QRMP_FIELD_UINT32)
QRVD_RECORDED_GETTER(Long64, int64_t, QRMP_FIELD_LONG64)
QRVD_RECORDED_GETTER(Bool, int32_t, QRMP_FIELD_BOOL)
QRVD_RECORDED_GETTER(Chr, char, QRMP_FIELD_CHR)
#undef QRVD_RECORDED_GETTER

// A text is read as its size, then its bytes: the size of "1".
int __real_QRMPGetFieldSize(const QRMPMessage* message, const char* name);
// Answers 2 because "1" plus its terminating zero byte takes two bytes.
int __wrap_QRMPGetFieldSize(const QRMPMessage* message, const char* name)
{
    return recorded ? 2 : __real_QRMPGetFieldSize(message, name);
}

int __real_QRMPGetFieldStr(const QRMPMessage* message, const char* name, char* buffer, int size);
int __wrap_QRMPGetFieldStr(const QRMPMessage* message, const char* name, char* buffer, int size)
{
    if (!recorded)
        return __real_QRMPGetFieldStr(message, name, buffer, size);
    // A buffer that cannot hold "1" and its terminator gets the library's too-small code, and no
    // field is recorded.
    if (size < 2)
        return QRMP_E_BUFFER_TOO_SMALL;
    recorded->push_back(fuzzing::InputField{name, QRMP_FIELD_STR, 0, "1"});
    std::memcpy(buffer, "1", 2);
    return 0;
}

} // extern "C"
