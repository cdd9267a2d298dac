#ifndef QRMP_WIRE_FORMAT_H
#define QRMP_WIRE_FORMAT_H
/* One message is one record on a connection, all numbers little-endian:
 *   'Q' 'M', format version (1 byte), field count (2 bytes), then per field
 *   its type (1 byte), name length (1 byte), name, value:
 *   Int8, Uint8, Bool (0 or 1) and Chr 1 byte, Int16 and Uint16 2 bytes,
 *   Int32 and Uint32 4 bytes, Long64 8 bytes, Str its length (4 bytes) and
 *   its bytes without the terminating zero. */

#include "libqrmp/qrmp.h"

#include <stddef.h>
#include <stdint.h>

/* A record the caller frees; QRMP_E_INVALID_ARGUMENT when it would be larger
 * than QRMP_MAX_MESSAGE_SIZE. */
int qrmp_wire_encode(const QRMPMessage* message, uint8_t** record, size_t* length);

/* A new message from a record: QRMP_E_MESSAGE_CORRUPT for anything but one
 * well-formed message with distinct field names and nothing after it,
 * QRMP_E_PROTOCOL_VERSION for another format version. */
int qrmp_wire_decode(const uint8_t* record, size_t length, QRMPMessage** message);

#endif
