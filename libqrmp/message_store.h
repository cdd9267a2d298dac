#ifndef QRMP_MESSAGE_STORE_H
#define QRMP_MESSAGE_STORE_H
/* The fields of a message, in the order they were first set or received. */

#include "libqrmp/qrmp.h"

#include <stddef.h>
#include <stdint.h>

struct QRMPField {
    char* name; /* zero-terminated */
    int32_t type; /* QRMPFieldType */
    int64_t number; /* the value of every type but Str, within its type's range */
    char* text; /* Str: zero-terminated, with no zero inside */
    uint32_t textLength;
};

struct QRMPMessage {
    uint32_t magic;
    uint32_t count;
    uint32_t capacity;
    struct QRMPField* fields;
};

enum { QRMP_MESSAGE_MAGIC = 0x514d4d4d };

/* 0 for a live message, the code for a null or foreign handle otherwise. */
int qrmp_check_message(const QRMPMessage* message);

int qrmp_message_new(QRMPMessage** message);
void qrmp_message_free(QRMPMessage* message);
void qrmp_message_drop_fields(QRMPMessage* message);

const struct QRMPField* qrmp_message_find(const QRMPMessage* message, const char* name, size_t nameLength);

/* Sets a field of any type (text is NULL for all but Str), replacing the
 * value and type of a field of the same name in place. On failure the
 * message is unchanged: QRMP_E_INVALID_ARGUMENT for a name or text that is
 * empty or too long or holds a zero byte, or a message that is full. */
int qrmp_message_put(QRMPMessage* message, const char* name, size_t nameLength, int32_t type,
                     int64_t number, const char* text, size_t textLength);

#endif
