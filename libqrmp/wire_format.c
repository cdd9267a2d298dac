/*
 * Converts a message to and from its one-record wire form. Encoding first sizes the whole record,
 * then fills one allocated buffer by walking the fields in order. Decoding moves a bounds-checked
 * Reader over the bytes and builds a fresh message field by field through the message store, which
 * also finds repeated names. Any decoding failure frees the partly built message, so the caller
 * gets either a whole message or nothing.
 */
#include "libqrmp/wire_format.h"

#include "libqrmp/message_store.h"

#include <stdlib.h>
#include <string.h>

enum { FORMAT_VERSION = 1, HEADER_SIZE = 5, FIELD_HEADER_SIZE = 2, TEXT_LENGTH_SIZE = 4 };

static const uint8_t formatMark[2] = {'Q', 'M'};

/* Bytes of a value of each type on the wire; 0 for Str and unknown types. */
static size_t numberWidth(int32_t type)
{
    switch (type) {
    case QRMP_FIELD_INT8:
    case QRMP_FIELD_UINT8:
    case QRMP_FIELD_BOOL:
    case QRMP_FIELD_CHR:
        return 1;
    case QRMP_FIELD_INT16:
    case QRMP_FIELD_UINT16:
        return 2;
    case QRMP_FIELD_INT32:
    case QRMP_FIELD_UINT32:
        return 4;
    case QRMP_FIELD_LONG64:
        return 8;
    default:
        return 0;
    }
}

static size_t valueSize(const struct QRMPField* field)
{
    /* A Str field costs its 4-byte length plus its bytes without the terminator, so "hi" takes 4 +
       2 = 6 bytes. */
    return field->type == QRMP_FIELD_STR ? TEXT_LENGTH_SIZE + field->textLength : numberWidth(field->type);
}

static uint8_t* putNumber(uint8_t* out, uint64_t value, size_t width)
{
    /* Least significant byte first: 0x1234 at width 2 gives 0x34, then 0x12. */
    for (size_t i = 0; i < width; ++i)
        *out++ = (uint8_t)(value >> (8 * i));
    return out;
}

int qrmp_wire_encode(const QRMPMessage* message, uint8_t** record, size_t* length)
{
    /* Fields and texts are bounded, so this sum cannot wrap even in 32 bits. */
    size_t size = HEADER_SIZE;
    for (uint32_t i = 0; i < message->count; ++i)
        size += FIELD_HEADER_SIZE + strlen(message->fields[i].name) + valueSize(&message->fields[i]);
    /* Checked before allocating, so an oversized message fails before any buffer is made. */
    if (size > QRMP_MAX_MESSAGE_SIZE)
        return QRMP_E_INVALID_ARGUMENT;

    uint8_t* bytes = malloc(size);
    if (bytes == NULL)
        return QRMP_E_OUT_OF_MEMORY;
    uint8_t* out = bytes;
    *out++ = formatMark[0];
    *out++ = formatMark[1];
    *out++ = FORMAT_VERSION;
    out = putNumber(out, message->count, 2);
    for (uint32_t i = 0; i < message->count; ++i) {
        const struct QRMPField* field = &message->fields[i];
        size_t nameLength = strlen(field->name);
        *out++ = (uint8_t)field->type;
        *out++ = (uint8_t)nameLength;
        memcpy(out, field->name, nameLength);
        out += nameLength;
        if (field->type == QRMP_FIELD_STR) {
            out = putNumber(out, field->textLength, TEXT_LENGTH_SIZE);
            memcpy(out, field->text, field->textLength);
            out += field->textLength;
        } else {
            out = putNumber(out, (uint64_t)field->number, numberWidth(field->type));
        }
    }
    *record = bytes;
    *length = size;
    return 0;
}

/* A cursor over a received record; every read checks what is left first. */
struct Reader {
    const uint8_t* next;
    size_t left;
};

static int take(struct Reader* reader, size_t count, const uint8_t** bytes)
{
    /* Refusing before moving keeps next and left in step, so a failed read leaves the cursor where
       it was. */
    if (count > reader->left)
        return 0;
    *bytes = reader->next;
    reader->next += count;
    reader->left -= count;
    return 1;
}

static int takeNumber(struct Reader* reader, size_t width, uint64_t* value)
{
    const uint8_t* bytes;
    if (!take(reader, width, &bytes))
        return 0;
    *value = 0;
    /* Reassembles little-endian bytes: 0xfe, 0xff at width 2 give 0xfffe. */
    for (size_t i = 0; i < width; ++i)
        *value |= (uint64_t)bytes[i] << (8 * i);
    return 1;
}

/* The wire bits as the value of its type: signed types are sign-extended. */
static int toNumber(int32_t type, uint64_t bits, int64_t* number)
{
    /* Int16 bits 0xfffe become -2 through the int16_t cast. Uint8, Uint16, Uint32 and Chr fall to
       the default and keep their raw value. A Bool byte above 1 is refused. */
    switch (type) {
    case QRMP_FIELD_INT8:
        *number = (int8_t)bits;
        return 1;
    case QRMP_FIELD_INT16:
        *number = (int16_t)bits;
        return 1;
    case QRMP_FIELD_INT32:
        *number = (int32_t)bits;
        return 1;
    case QRMP_FIELD_LONG64:
        *number = (int64_t)bits;
        return 1;
    case QRMP_FIELD_BOOL:
        *number = (int64_t)bits;
        return bits <= 1;
    default:
        *number = (int64_t)bits;
        return 1;
    }
}

static int decodeField(struct Reader* reader, QRMPMessage* message)
{
    const uint8_t* header;
    const uint8_t* name;
    /* Short-circuiting matters: header[1] is read only after both header bytes were taken. */
    if (!take(reader, FIELD_HEADER_SIZE, &header) || !take(reader, header[1], &name))
        return QRMP_E_MESSAGE_CORRUPT;
    int32_t type = header[0];
    size_t nameLength = header[1];
    /* The name is not zero-terminated in the record, so it is looked up by length. It must be
       non-empty, hold no zero byte and not already be in the message. */
    if (nameLength == 0 || memchr(name, '\0', nameLength) != NULL
        || qrmp_message_find(message, (const char*)name, nameLength) != NULL)
        return QRMP_E_MESSAGE_CORRUPT;

    int64_t number = 0;
    const uint8_t* text = NULL;
    uint64_t textLength = 0;
    if (type == QRMP_FIELD_STR) {
        /* A claimed text length larger than what remains fails in take, so a length of 0xffffffff
           cannot read past the record. */
        if (!takeNumber(reader, TEXT_LENGTH_SIZE, &textLength) || !take(reader, (size_t)textLength, &text))
            return QRMP_E_MESSAGE_CORRUPT;
    } else {
        uint64_t bits;
        size_t width = numberWidth(type);
        /* Width 0 here means type 0, a type beyond Str or any other unknown type; all of them are
           corrupt. */
        if (width == 0 || !takeNumber(reader, width, &bits) || !toNumber(type, bits, &number))
            return QRMP_E_MESSAGE_CORRUPT;
    }
    int result = qrmp_message_put(message, (const char*)name, nameLength, type, number, (const char*)text,
                                  (size_t)textLength);
    /* Running out of memory is passed on as such; any other refusal by the store counts as corrupt
       input. */
    if (result == QRMP_E_OUT_OF_MEMORY)
        return result;
    return result == 0 ? 0 : QRMP_E_MESSAGE_CORRUPT;
}

int qrmp_wire_decode(const uint8_t* record, size_t length, QRMPMessage** message)
{
    struct Reader reader = {record, length};
    const uint8_t* header;
    /* The size limit is checked before anything is read. A record shorter than the five header
       bytes, or with the wrong mark, is corrupt. */
    if (length > QRMP_MAX_MESSAGE_SIZE || !take(&reader, HEADER_SIZE, &header)
        || memcmp(header, formatMark, sizeof formatMark) != 0)
        return QRMP_E_MESSAGE_CORRUPT;
    if (header[2] != FORMAT_VERSION)
        return QRMP_E_PROTOCOL_VERSION;
    uint32_t count = header[3] | (uint32_t)header[4] << 8;
    /* Checked before building, so a huge count is refused without decoding any field. */
    if (count > QRMP_MAX_FIELDS)
        return QRMP_E_MESSAGE_CORRUPT;

    QRMPMessage* decoded;
    int result = qrmp_message_new(&decoded);
    if (result != 0)
        return result;
    for (uint32_t i = 0; result == 0 && i < count; ++i)
        result = decodeField(&reader, decoded);
    /* A count lower than the number of fields the bytes hold leaves bytes over, and that too makes
       the record corrupt. */
    if (result == 0 && reader.left != 0)
        result = QRMP_E_MESSAGE_CORRUPT;
    if (result != 0) {
        qrmp_message_free(decoded);
        return result;
    }
    *message = decoded;
    return 0;
}
