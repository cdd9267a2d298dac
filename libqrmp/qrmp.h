#ifndef QRMP_H
#define QRMP_H
/*
 * Local message passing between processes of the device: connections carry
 * whole messages of named, typed fields; a server takes connections under a
 * link name. Every call returns 0 or one of the negative codes below.
 *
 * Link names are plain file names. Their endpoints live in a runtime folder
 * that only the owning user may enter: $QRMP_RUNTIME_DIR, or /tmp/qrmp-<euid>
 * when that is unset or empty. The folder must be a real directory (not a
 * symbolic link) owned by the calling user without any group or other
 * permission; otherwise listen and connect refuse with QRMP_E_SYSTEM_CALL.
 *
 * Time-outs are microseconds. Every wait of a call is bounded by the time-out
 * given when its connection or server was created (connect by its own).
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QRMP_API __attribute__((visibility("default")))

typedef struct QRMPConnection QRMPConnection;
typedef struct QRMPServer QRMPServer;
typedef struct QRMPMessage QRMPMessage;

enum QRMPError {
    QRMP_E_INTERNAL = -1001,
    QRMP_E_NULL_SERVER = -1002,
    QRMP_E_INVALID_SERVER = -1003,
    QRMP_E_NULL_CONNECTION = -1004,
    QRMP_E_INVALID_CONNECTION = -1005,
    QRMP_E_NULL_MESSAGE = -1006,
    QRMP_E_INVALID_MESSAGE = -1007,
    QRMP_E_INVALID_ARGUMENT = -1008,
    QRMP_E_OUT_OF_MEMORY = -1009,
    QRMP_E_TIMEOUT = -1010,
    QRMP_E_VERSION_INCOMPATIBLE = -1011,
    QRMP_E_NO_SUCH_SERVER = -1012,
    QRMP_E_NO_SUCH_CONNECTION = -1013,
    QRMP_E_NO_SUCH_MESSAGE = -1014,
    QRMP_E_NO_SUCH_FIELD = -1015,
    QRMP_E_BUFFER_TOO_SMALL = -1016,
    QRMP_E_NOT_IMPLEMENTED = -1017,
    QRMP_E_SYSTEM_CALL = -1018,
    QRMP_E_NOT_LISTENING = -1019,
    QRMP_E_NOT_CONNECTED = -1020,
    QRMP_E_MESSAGE_CORRUPT = -1021,
    QRMP_E_PROTOCOL_VERSION = -1022,
    QRMP_E_ALREADY_CONNECTED = -1023,
    QRMP_E_EOF = -1024
};

enum QRMPFieldType {
    QRMP_FIELD_INT8 = 1,
    QRMP_FIELD_UINT8 = 2,
    QRMP_FIELD_INT16 = 3,
    QRMP_FIELD_UINT16 = 4,
    QRMP_FIELD_INT32 = 5,
    QRMP_FIELD_UINT32 = 6,
    QRMP_FIELD_LONG64 = 7,
    QRMP_FIELD_BOOL = 8,
    QRMP_FIELD_CHR = 9,
    QRMP_FIELD_STR = 10
};

/*
 * Event loops wait on the descriptor of a connection or a server without a
 * call for it: after validate returned 0, it is the signed 32-bit value at
 * this byte offset of the object. It turns readable when a whole message (or
 * the loss of the peer) waits on a connection, or a peer waits at a server.
 */
#define QRMP_CONNECTION_DESCRIPTOR_OFFSET 24
#define QRMP_SERVER_DESCRIPTOR_OFFSET 136

/* Limits: an encoded message is at most this many bytes; larger ones are not
 * sent (QRMP_E_INVALID_ARGUMENT) and refused when received
 * (QRMP_E_MESSAGE_CORRUPT). Field names are 1 to 255 bytes. */
#define QRMP_MAX_MESSAGE_SIZE 65536
#define QRMP_MAX_FIELDS 1024
#define QRMP_MAX_FIELD_NAME 255

/* Connections. optionA and optionB are kept with the connection; this
 * implementation gives them no meaning. */
QRMP_API int QRMPConnectionCreate(QRMPConnection** connection, int timeoutUs, int optionA, int optionB);
/* QRMP_E_NO_SUCH_SERVER when no endpoint has the name, QRMP_E_NOT_LISTENING
 * when one is left behind by a server that is gone, QRMP_E_ALREADY_CONNECTED
 * on a connected connection. */
QRMP_API int QRMPConnectionConnectTimeout(QRMPConnection* connection, const char* name, int timeoutUs);
/* QRMP_E_TIMEOUT when the peer does not take the message in time, QRMP_E_EOF
 * when it is gone. */
QRMP_API int QRMPConnectionSendBlocking(QRMPConnection* connection, const QRMPMessage* message);
/* Stores a new message that the caller destroys. Waits only when no message is
 * waiting; QRMP_E_EOF when the peer is gone and everything it sent was read. */
QRMP_API int QRMPConnectionReceiveBlocking(QRMPConnection* connection, QRMPMessage** message);
/* 0 also for a connection that never connected or is closed already. */
QRMP_API int QRMPConnectionClose(QRMPConnection* connection);
/* 0 when connected, QRMP_E_NOT_CONNECTED otherwise. */
QRMP_API int QRMPConnectionValidate(const QRMPConnection* connection);
QRMP_API int QRMPConnectionDestroy(QRMPConnection* connection);

/* Servers. */
QRMP_API int QRMPServerCreate(QRMPServer** server, int timeoutUs, int optionA, int optionB);
/* QRMP_E_ALREADY_CONNECTED when a live server (of any process) holds the name;
 * an endpoint left behind by a server that is gone is replaced. */
QRMP_API int QRMPServerListen(QRMPServer* server, const char* name);
/* Stores a new connection that the caller destroys. A peer that waits is taken
 * off the server whether the call succeeds or not. */
QRMP_API int QRMPServerAccept(QRMPServer* server, QRMPConnection** connection);
/* Stops listening and removes the endpoint; a later listen reuses the server.
 * Connections accepted before stay open. */
QRMP_API int QRMPServerClose(QRMPServer* server);
/* 0 when listening, QRMP_E_NOT_LISTENING otherwise. */
QRMP_API int QRMPServerValidate(const QRMPServer* server);
QRMP_API int QRMPServerDestroy(QRMPServer* server);

/* Messages. Setting a field that exists replaces its value and type in
 * place. Getting a field of another type fails with QRMP_E_MESSAGE_CORRUPT;
 * an absent field gives QRMP_E_NO_SUCH_FIELD for size and get calls. */
QRMP_API int QRMPMessageCreate(QRMPMessage** message);
QRMP_API int QRMPMessageClear(QRMPMessage* message);
QRMP_API int QRMPMessageDestroy(QRMPMessage* message);
/* The bytes a field's value takes when read: for a Str field the buffer that
 * QRMPGetFieldStr needs, terminating zero included; 4 for a Bool. */
QRMP_API int QRMPGetFieldSize(const QRMPMessage* message, const char* name);

QRMP_API int QRMPSetFieldInt8(QRMPMessage* message, const char* name, int8_t value);
QRMP_API int QRMPSetFieldUint8(QRMPMessage* message, const char* name, uint8_t value);
QRMP_API int QRMPSetFieldInt16(QRMPMessage* message, const char* name, int16_t value);
QRMP_API int QRMPSetFieldUint16(QRMPMessage* message, const char* name, uint16_t value);
QRMP_API int QRMPSetFieldInt32(QRMPMessage* message, const char* name, int32_t value);
QRMP_API int QRMPSetFieldUint32(QRMPMessage* message, const char* name, uint32_t value);
QRMP_API int QRMPSetFieldLong64(QRMPMessage* message, const char* name, int64_t value);
/* Any non-zero value is stored as true. */
QRMP_API int QRMPSetFieldBool(QRMPMessage* message, const char* name, uint8_t value);
QRMP_API int QRMPSetFieldChr(QRMPMessage* message, const char* name, char value);
/* The text must not be longer than QRMP_MAX_MESSAGE_SIZE bytes. */
QRMP_API int QRMPSetFieldStr(QRMPMessage* message, const char* name, const char* text);

QRMP_API int QRMPGetFieldInt8(const QRMPMessage* message, const char* name, int8_t* value);
QRMP_API int QRMPGetFieldUint8(const QRMPMessage* message, const char* name, uint8_t* value);
QRMP_API int QRMPGetFieldInt16(const QRMPMessage* message, const char* name, int16_t* value);
QRMP_API int QRMPGetFieldUint16(const QRMPMessage* message, const char* name, uint16_t* value);
QRMP_API int QRMPGetFieldInt32(const QRMPMessage* message, const char* name, int32_t* value);
QRMP_API int QRMPGetFieldUint32(const QRMPMessage* message, const char* name, uint32_t* value);
QRMP_API int QRMPGetFieldLong64(const QRMPMessage* message, const char* name, int64_t* value);
/* Stores 1 for true, 0 for false. */
QRMP_API int QRMPGetFieldBool(const QRMPMessage* message, const char* name, int32_t* value);
QRMP_API int QRMPGetFieldChr(const QRMPMessage* message, const char* name, char* value);
/* QRMP_E_BUFFER_TOO_SMALL, writing nothing, when size is below the field's
 * size. */
QRMP_API int QRMPGetFieldStr(const QRMPMessage* message, const char* name, char* buffer, int size);

/* Inspection, for tools and tests that check a message field by field: the
 * number of fields, and the name (valid until the message changes) and
 * QRMPFieldType of the field at an index, in the order they were first set or
 * received. */
QRMP_API int QRMPMessageFieldCount(const QRMPMessage* message);
QRMP_API int QRMPMessageFieldAt(const QRMPMessage* message, int index, const char** name, int* type);

#ifdef __cplusplus
}
#endif

#endif
