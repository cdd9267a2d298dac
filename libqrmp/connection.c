#include "libqrmp/qrmp.h"

#include "libqrmp/endpoint.h"
#include "libqrmp/handles.h"
#include "libqrmp/message_store.h"
#include "libqrmp/wait.h"
#include "libqrmp/wire_format.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

/* Between attempts while a server's queue of waiting peers is full. */
enum { CONNECT_RETRY_US = 10000 };

/* 0 for a live connection, the code for a null or foreign handle otherwise. */
static int checkConnection(const QRMPConnection* connection)
{
    if (connection == NULL)
        return QRMP_E_NULL_CONNECTION;
    return connection->magic == QRMP_CONNECTION_MAGIC ? 0 : QRMP_E_INVALID_CONNECTION;
}

static int checkConnected(const QRMPConnection* connection)
{
    int result = checkConnection(connection);
    if (result != 0)
        return result;
    return connection->state == QRMP_LINK_ACTIVE ? 0 : QRMP_E_NOT_CONNECTED;
}

static int newConnection(int64_t timeoutUs, int32_t optionA, int32_t optionB, QRMPConnection** connection)
{
    QRMPConnection* created = calloc(1, sizeof *created);
    if (created == NULL)
        return QRMP_E_OUT_OF_MEMORY;
    created->magic = QRMP_CONNECTION_MAGIC;
    created->state = QRMP_LINK_IDLE;
    created->timeoutUs = timeoutUs;
    created->optionA = optionA;
    created->optionB = optionB;
    created->fd = -1;
    *connection = created;
    return 0;
}

int qrmp_connection_adopt(int fd, int64_t timeoutUs, int32_t optionA, int32_t optionB,
                          QRMPConnection** connection)
{
    int result = newConnection(timeoutUs, optionA, optionB, connection);
    if (result != 0) {
        close(fd);
        return result;
    }
    (*connection)->state = QRMP_LINK_ACTIVE;
    (*connection)->fd = fd;
    return 0;
}

int QRMPConnectionCreate(QRMPConnection** connection, int timeoutUs, int optionA, int optionB)
{
    if (connection == NULL || timeoutUs < 0)
        return QRMP_E_INVALID_ARGUMENT;
    return newConnection(timeoutUs, optionA, optionB, connection);
}

static int connectError(int error)
{
    switch (error) {
    case ENOENT:
        return QRMP_E_NO_SUCH_SERVER;
    case ECONNREFUSED: /* an endpoint left behind by a server that is gone */
        return QRMP_E_NOT_LISTENING;
    case EAGAIN:
        return QRMP_E_TIMEOUT;
    default:
        return QRMP_E_SYSTEM_CALL;
    }
}

int QRMPConnectionConnectTimeout(QRMPConnection* connection, const char* name, int timeoutUs)
{
    int result = checkConnection(connection);
    if (result != 0)
        return result;
    if (connection->state == QRMP_LINK_ACTIVE)
        return QRMP_E_ALREADY_CONNECTED;
    if (timeoutUs < 0)
        return QRMP_E_INVALID_ARGUMENT;
    struct QRMPEndpoint endpoint;
    result = qrmp_endpoint_resolve(name, 0, &endpoint);
    if (result != 0)
        return result;

    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QRMP_E_SYSTEM_CALL;
    /* A local connect completes at once or fails at once; it only has to be
     * repeated while the server has too many peers waiting. */
    int64_t deadline = qrmp_deadline(timeoutUs);
    for (;;) {
        if (connect(fd, (const struct sockaddr*)&endpoint.address, sizeof endpoint.address) == 0)
            break;
        int error = errno;
        if ((error == EAGAIN || error == EINTR) && qrmp_now_us() < deadline) {
            qrmp_pause(CONNECT_RETRY_US, deadline);
            continue;
        }
        close(fd);
        return connectError(error);
    }
    connection->fd = fd;
    connection->state = QRMP_LINK_ACTIVE;
    return 0;
}

/* What afterFailedTransfer gives when the socket is ready for another try;
 * every result of a call is 0 or negative. */
enum { TRANSFER_AGAIN = 1 };

/* After a send or receive on fd failed with errno: when the socket only was
 * not ready, waits for the events until the deadline and gives TRANSFER_AGAIN
 * once they come; otherwise the call's result. */
static int afterFailedTransfer(int fd, short events, int64_t deadline)
{
    int error = errno;
    if (error == EAGAIN || error == EINTR) {
        int ready = qrmp_wait_ready(fd, events, deadline);
        if (ready == 1)
            return TRANSFER_AGAIN;
        return ready == 0 ? QRMP_E_TIMEOUT : ready;
    }
    if (error == EPIPE || error == ECONNRESET || error == ENOTCONN)
        return QRMP_E_EOF; /* the peer is gone */
    return QRMP_E_SYSTEM_CALL;
}

int QRMPConnectionSendBlocking(QRMPConnection* connection, const QRMPMessage* message)
{
    int result = checkConnected(connection);
    if (result != 0)
        return result;
    result = qrmp_check_message(message);
    if (result != 0)
        return result;
    uint8_t* record;
    size_t length;
    result = qrmp_wire_encode(message, &record, &length);
    if (result != 0)
        return result;

    int64_t deadline = qrmp_deadline(connection->timeoutUs);
    do {
        /* One record is one message: it goes whole or not at once. MSG_NOSIGNAL
         * keeps a lost peer from killing the process. */
        if (send(connection->fd, record, length, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
            result = 0;
        else
            result = afterFailedTransfer(connection->fd, POLLOUT, deadline);
    } while (result == TRANSFER_AGAIN);
    free(record);
    return result;
}

int QRMPConnectionReceiveBlocking(QRMPConnection* connection, QRMPMessage** message)
{
    int result = checkConnected(connection);
    if (result != 0)
        return result;
    if (message == NULL)
        return QRMP_E_INVALID_ARGUMENT;

    /* One byte more than any valid record: a longer one shows up as a full
     * buffer (the rest of a record is dropped by the socket). */
    uint8_t* record = malloc(QRMP_MAX_MESSAGE_SIZE + 1);
    if (record == NULL)
        return QRMP_E_OUT_OF_MEMORY;
    int64_t deadline = qrmp_deadline(connection->timeoutUs);
    do {
        ssize_t received = recv(connection->fd, record, QRMP_MAX_MESSAGE_SIZE + 1, MSG_DONTWAIT);
        if (received > 0)
            result = qrmp_wire_decode(record, (size_t)received, message);
        else if (received == 0)
            result = QRMP_E_EOF; /* every record is longer than 0 bytes */
        else
            result = afterFailedTransfer(connection->fd, POLLIN, deadline);
    } while (result == TRANSFER_AGAIN);
    free(record);
    return result;
}

int QRMPConnectionClose(QRMPConnection* connection)
{
    int result = checkConnection(connection);
    if (result != 0)
        return result;
    if (connection->state == QRMP_LINK_ACTIVE) {
        close(connection->fd);
        connection->fd = -1;
        connection->state = QRMP_LINK_IDLE;
    }
    return 0;
}

int QRMPConnectionValidate(const QRMPConnection* connection)
{
    return checkConnected(connection);
}

int QRMPConnectionDestroy(QRMPConnection* connection)
{
    int result = QRMPConnectionClose(connection);
    if (result == 0) {
        connection->magic = 0;
        free(connection);
    }
    return result;
}
