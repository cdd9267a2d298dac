/*
 * Keeps a message's fields in a growable array in insertion order. Each field has a name, a type
 * code, a number and an optional text, all owned by the message. Lookups scan by name, and
 * qrmp_message_put either adds a field or replaces one in place, so each name appears once.
 */
#include "libqrmp/message_store.h"

#include <stdlib.h>
#include <string.h>

int qrmp_check_message(const QRMPMessage* message)
{
    if (message == NULL)
        return QRMP_E_NULL_MESSAGE;
    /* This tells a message whose magic was never set, or was cleared by qrmp_message_free, apart
       from a null one. */
    return message->magic == QRMP_MESSAGE_MAGIC ? 0 : QRMP_E_INVALID_MESSAGE;
}

int qrmp_message_new(QRMPMessage** message)
{
    QRMPMessage* created = calloc(1, sizeof *created);
    if (created == NULL)
        return QRMP_E_OUT_OF_MEMORY;
    created->magic = QRMP_MESSAGE_MAGIC;
    *message = created;
    return 0;
}

static void freeField(struct QRMPField* field)
{
    free(field->name);
    free(field->text);
}

void qrmp_message_drop_fields(QRMPMessage* message)
{
    for (uint32_t i = 0; i < message->count; ++i)
        freeField(&message->fields[i]);
    message->count = 0;
}

void qrmp_message_free(QRMPMessage* message)
{
    qrmp_message_drop_fields(message);
    free(message->fields);
    message->magic = 0;
    free(message);
}

const struct QRMPField* qrmp_message_find(const QRMPMessage* message, const char* name, size_t nameLength)
{
    for (uint32_t i = 0; i < message->count; ++i) {
        const struct QRMPField* field = &message->fields[i];
        /* strncmp alone would let "Text" match a stored "TextLong"; the NUL check requires the
           whole stored name to match. */
        if (strncmp(field->name, name, nameLength) == 0 && field->name[nameLength] == '\0')
            return field;
    }
    return NULL;
}

static char* copyText(const char* text, size_t length)
{
    char* copy = malloc(length + 1);
    if (copy != NULL) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

static int isValidText(const char* text, size_t length, size_t minimum, size_t maximum)
{
    /* Text with an embedded NUL is refused, because the stored copies are read as C strings. */
    return length >= minimum && length <= maximum && memchr(text, '\0', length) == NULL;
}

static int reserveField(QRMPMessage* message)
{
    if (message->count < message->capacity)
        return 0;
    if (message->capacity >= QRMP_MAX_FIELDS)
        return QRMP_E_INVALID_ARGUMENT;
    /* Capacity doubles from 8 (8, 16, 32, …) up to QRMP_MAX_FIELDS. Once the array is at that cap
       and full, a new field is refused. */
    uint32_t capacity = message->capacity == 0 ? 8 : message->capacity * 2;
    if (capacity > QRMP_MAX_FIELDS)
        capacity = QRMP_MAX_FIELDS;
    struct QRMPField* fields = realloc(message->fields, capacity * sizeof *fields);
    if (fields == NULL)
        return QRMP_E_OUT_OF_MEMORY;
    message->fields = fields;
    message->capacity = capacity;
    return 0;
}

int qrmp_message_put(QRMPMessage* message, const char* name, size_t nameLength, int32_t type,
                     int64_t number, const char* text, size_t textLength)
{
    if (!isValidText(name, nameLength, 1, QRMP_MAX_FIELD_NAME))
        return QRMP_E_INVALID_ARGUMENT;
    if (text != NULL && !isValidText(text, textLength, 0, QRMP_MAX_MESSAGE_SIZE))
        return QRMP_E_INVALID_ARGUMENT;

    /* Everything that can fail happens before the message is touched. */
    char* textCopy = NULL;
    if (text != NULL && (textCopy = copyText(text, textLength)) == NULL)
        return QRMP_E_OUT_OF_MEMORY;

    /* An existing field keeps its position and name but takes the new type, number and text; its
       old text is freed. */
    struct QRMPField* field = (struct QRMPField*)qrmp_message_find(message, name, nameLength);
    if (field == NULL) {
        int result = reserveField(message);
        char* nameCopy = result == 0 ? copyText(name, nameLength) : NULL;
        if (nameCopy == NULL) {
            free(textCopy);
            return result != 0 ? result : QRMP_E_OUT_OF_MEMORY;
        }
        field = &message->fields[message->count++];
        field->name = nameCopy;
    } else {
        free(field->text);
    }
    field->type = type;
    /* Number fields keep their text NULL, and string fields keep their number 0. */
    field->number = text == NULL ? number : 0;
    field->text = textCopy;
    field->textLength = text == NULL ? 0 : (uint32_t)textLength;
    return 0;
}
