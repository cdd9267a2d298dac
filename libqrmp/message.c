/*
 * Implements the public message calls on top of message_store: create, clear, destroy, a typed set
 * and get for each field type, strings, field sizes and lookup of a field by index. Every call
 * first checks the handle with qrmp_check_message. Numbers of every type go through setNumber and
 * getNumber as one int64, with a type code beside it. A get succeeds only when the stored type
 * matches the one asked for, and the macro generates one set/get pair per numeric type.
 */
#include "libqrmp/qrmp.h"

#include "libqrmp/message_store.h"

#include <string.h>

/* A null output pointer is refused before anything is allocated. */
int QRMPMessageCreate(QRMPMessage** message)
{
    if (message == NULL)
        return QRMP_E_INVALID_ARGUMENT;
    return qrmp_message_new(message);
}

/* Only the fields go; the message keeps its magic and stays usable. */
int QRMPMessageClear(QRMPMessage* message)
{
    int result = qrmp_check_message(message);
    if (result == 0)
        qrmp_message_drop_fields(message);
    return result;
}

int QRMPMessageDestroy(QRMPMessage* message)
{
    int result = qrmp_check_message(message);
    if (result == 0)
        qrmp_message_free(message);
    return result;
}

/* The field a get call reads: the message, name and output must be valid,
 * the field present and of the type asked for. */
static int findTyped(const QRMPMessage* message, const char* name, const void* out, int32_t type,
                     const struct QRMPField** field)
{
    int result = qrmp_check_message(message);
    if (result != 0)
        return result;
    if (name == NULL || out == NULL)
        return QRMP_E_INVALID_ARGUMENT;
    *field = qrmp_message_find(message, name, strlen(name));
    if (*field == NULL)
        return QRMP_E_NO_SUCH_FIELD;
    /* A field of another type is reported as QRMP_E_MESSAGE_CORRUPT, not as missing. out is only
       checked for null here; the caller writes it. */
    return (*field)->type == type ? 0 : QRMP_E_MESSAGE_CORRUPT;
}

int QRMPGetFieldSize(const QRMPMessage* message, const char* name)
{
    int result = qrmp_check_message(message);
    if (result != 0)
        return result;
    if (name == NULL)
        return QRMP_E_INVALID_ARGUMENT;
    const struct QRMPField* field = qrmp_message_find(message, name, strlen(name));
    if (field == NULL)
        return QRMP_E_NO_SUCH_FIELD;
    /* Gives the bytes a caller needs for the value. For "second" that is 7, its length plus the
       NUL; the remaining types, among them Int8, Uint8 and Chr, count as 1. */
    switch (field->type) {
    case QRMP_FIELD_STR:
        return (int)field->textLength + 1;
    case QRMP_FIELD_INT16:
    case QRMP_FIELD_UINT16:
        return 2;
    case QRMP_FIELD_INT32:
    case QRMP_FIELD_UINT32:
    case QRMP_FIELD_BOOL:
        return 4;
    case QRMP_FIELD_LONG64:
        return 8;
    default:
        return 1;
    }
}

static int setNumber(QRMPMessage* message, const char* name, int32_t type, int64_t number)
{
    int result = qrmp_check_message(message);
    if (result != 0)
        return result;
    if (name == NULL)
        return QRMP_E_INVALID_ARGUMENT;
    return qrmp_message_put(message, name, strlen(name), type, number, NULL, 0);
}

static int getNumber(const QRMPMessage* message, const char* name, int32_t type, const void* out,
                     int64_t* number)
{
    const struct QRMPField* field;
    int result = findTyped(message, name, out, type, &field);
    if (result == 0)
        *number = field->number;
    return result;
}

/* Values are kept in the range of their type (Chr as 0 to 255), so a value
 * reads back the same whether it was set here or received. */
#define QRMP_NUMBER_FIELD(Suffix, CType, StoredAs, TypeCode)                                      \
    int QRMPSetField##Suffix(QRMPMessage* message, const char* name, CType value)                 \
    {                                                                                             \
        return setNumber(message, name, TypeCode, (int64_t)(StoredAs)value);                      \
    }                                                                                             \
    int QRMPGetField##Suffix(const QRMPMessage* message, const char* name, CType* value)          \
    {                                                                                             \
        int64_t number;                                                                           \
        int result = getNumber(message, name, TypeCode, value, &number);                          \
        if (result == 0)                                                                          \
            *value = (CType)number;                                                               \
        return result;                                                                            \
    }

/* Chr passes through unsigned char, so (char)0xe4 is stored as 228 and, where char is signed,
   reads back as -28. */
QRMP_NUMBER_FIELD(Int8, int8_t, int8_t, QRMP_FIELD_INT8)
QRMP_NUMBER_FIELD(Uint8, uint8_t, uint8_t, QRMP_FIELD_UINT8)
QRMP_NUMBER_FIELD(Int16, int16_t, int16_t, QRMP_FIELD_INT16)
QRMP_NUMBER_FIELD(Uint16, uint16_t, uint16_t, QRMP_FIELD_UINT16)
QRMP_NUMBER_FIELD(Int32, int32_t, int32_t, QRMP_FIELD_INT32)
QRMP_NUMBER_FIELD(Uint32, uint32_t, uint32_t, QRMP_FIELD_UINT32)
QRMP_NUMBER_FIELD(Long64, int64_t, int64_t, QRMP_FIELD_LONG64)
QRMP_NUMBER_FIELD(Chr, char, unsigned char, QRMP_FIELD_CHR)

int QRMPSetFieldBool(QRMPMessage* message, const char* name, uint8_t value)
{
    /* Any nonzero value is stored as 1, so setting 5 reads back 1 through the int32 output. */
    return setNumber(message, name, QRMP_FIELD_BOOL, value != 0);
}

int QRMPGetFieldBool(const QRMPMessage* message, const char* name, int32_t* value)
{
    int64_t number;
    int result = getNumber(message, name, QRMP_FIELD_BOOL, value, &number);
    if (result == 0)
        *value = (int32_t)number;
    return result;
}

int QRMPSetFieldStr(QRMPMessage* message, const char* name, const char* text)
{
    int result = qrmp_check_message(message);
    if (result != 0)
        return result;
    if (name == NULL || text == NULL)
        return QRMP_E_INVALID_ARGUMENT;
    /* Anything longer is refused anyway; stopping there keeps strnlen cheap. */
    size_t length = strnlen(text, QRMP_MAX_MESSAGE_SIZE + 1);
    return qrmp_message_put(message, name, strlen(name), QRMP_FIELD_STR, 0, text, length);
}

int QRMPGetFieldStr(const QRMPMessage* message, const char* name, char* buffer, int size)
{
    const struct QRMPField* field;
    int result = findTyped(message, name, buffer, QRMP_FIELD_STR, &field);
    if (result != 0)
        return result;
    /* The buffer must hold the text and its NUL. A negative size is refused before the cast, which
       would turn it into a huge value. */
    if (size < 0 || (size_t)size < (size_t)field->textLength + 1)
        return QRMP_E_BUFFER_TOO_SMALL;
    memcpy(buffer, field->text, (size_t)field->textLength + 1);
    return 0;
}

int QRMPMessageFieldCount(const QRMPMessage* message)
{
    int result = qrmp_check_message(message);
    return result != 0 ? result : (int)message->count;
}

int QRMPMessageFieldAt(const QRMPMessage* message, int index, const char** name, int* type)
{
    int result = qrmp_check_message(message);
    if (result != 0)
        return result;
    /* Indexes follow the order in which fields were first added. The name points into the message
       and lasts until clear or destroy, since replacing a field keeps its name. */
    if (index < 0 || (uint32_t)index >= message->count || name == NULL || type == NULL)
        return QRMP_E_INVALID_ARGUMENT;
    *name = message->fields[index].name;
    *type = message->fields[index].type;
    return 0;
}
