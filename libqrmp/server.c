/*
 * Runs the server side: a server is created idle; listen claims a link name by locking its lock
 * file, then binds a fresh seqpacket socket at the name's endpoint; accept turns each waiting peer
 * into a connection; close undoes listen so the same object can listen again. State moves between
 * QRMP_LINK_IDLE and QRMP_LINK_ACTIVE, and the listening, lock and reserve descriptors are set to
 * -1 whenever the server is idle. Every call first checks the handle's magic field, and accept and
 * validate also require the active state.
 */
#include "libqrmp/qrmp.h"

#include "libqrmp/endpoint.h"
#include "libqrmp/handles.h"
#include "libqrmp/wait.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

/* The backlog passed to listen: how many peers the kernel queues before accept takes them. */
enum { PENDING_PEERS = 8 };

static int checkServer(const QRMPServer* server)
{
    if (server == NULL)
        return QRMP_E_NULL_SERVER;
    return server->magic == QRMP_SERVER_MAGIC ? 0 : QRMP_E_INVALID_SERVER;
}

static int checkListening(const QRMPServer* server)
{
    int result = checkServer(server);
    if (result != 0)
        return result;
    return server->state == QRMP_LINK_ACTIVE ? 0 : QRMP_E_NOT_LISTENING;
}

/* An unused read-only descriptor held only so that closing it frees one slot when the process has
   none left. */
static int openReserve(void)
{
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

int QRMPServerCreate(QRMPServer** server, int timeoutUs, int optionA, int optionB)
{
    /* A time-out of 0 is accepted; only a negative one is refused. */
    if (server == NULL || timeoutUs < 0)
        return QRMP_E_INVALID_ARGUMENT;
    QRMPServer* created = calloc(1, sizeof *created);
    if (created == NULL)
        return QRMP_E_OUT_OF_MEMORY;
    created->magic = QRMP_SERVER_MAGIC;
    created->state = QRMP_LINK_IDLE;
    created->timeoutUs = timeoutUs;
    created->optionA = optionA;
    created->optionB = optionB;
    created->fd = -1;
    created->lockFd = -1;
    created->reserveFd = -1;
    *server = created;
    return 0;
}

/* The name belongs to whoever holds the lock on its lock file. The kernel drops
 * the lock with its last holder, so a killed server never keeps its name, and
 * a live one is told apart without touching its socket. */
static int lockName(const char* lockPath, int* lockFd)
{
    int fd = open(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return QRMP_E_SYSTEM_CALL;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? QRMP_E_ALREADY_CONNECTED : QRMP_E_SYSTEM_CALL;
    }
    *lockFd = fd;
    return 0;
}

/* With the name held, whatever socket file is there was left behind. */
static int bindEndpoint(const struct QRMPEndpoint* endpoint, int* listenFd)
{
    /* ENOENT just means nothing was left behind; any other unlink failure stops the listen before
       a socket is made. */
    if (unlink(endpoint->address.sun_path) != 0 && errno != ENOENT)
        return QRMP_E_SYSTEM_CALL;
    /* SOCK_SEQPACKET keeps each send as one record; non-blocking so accept can wait through poll
       with a deadline. */
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QRMP_E_SYSTEM_CALL;
    if (bind(fd, (const struct sockaddr*)&endpoint->address, sizeof endpoint->address) != 0) {
        close(fd);
        return QRMP_E_SYSTEM_CALL;
    }
    if (listen(fd, PENDING_PEERS) != 0) {
        close(fd);
        /* bind has already created the socket file, so it is removed again when listen fails. */
        unlink(endpoint->address.sun_path);
        return QRMP_E_SYSTEM_CALL;
    }
    *listenFd = fd;
    return 0;
}

int QRMPServerListen(QRMPServer* server, const char* name)
{
    int result = checkServer(server);
    if (result != 0)
        return result;
    if (server->state == QRMP_LINK_ACTIVE)
        return QRMP_E_ALREADY_CONNECTED;
    struct QRMPEndpoint endpoint;
    result = qrmp_endpoint_resolve(name, 1, &endpoint);
    if (result != 0)
        return result;

    int lockFd = -1;
    int listenFd = -1;
    /* The reserve is opened before the name is taken, so a failure here leaves nothing to undo. */
    int reserveFd = openReserve();
    if (reserveFd < 0)
        return QRMP_E_SYSTEM_CALL;
    result = lockName(endpoint.lockPath, &lockFd);
    if (result == 0)
        result = bindEndpoint(&endpoint, &listenFd);
    /* On any failure the lock (if taken) and the reserve are released, and the server stays idle
       and unchanged. */
    if (result != 0) {
        if (lockFd >= 0)
            close(lockFd);
        close(reserveFd);
        return result;
    }
    memcpy(server->path, endpoint.address.sun_path, sizeof server->path);
    /* Recorded so that close only removes the endpoint in the process that created it, not in a
       forked copy. */
    server->ownerPid = (int32_t)getpid();
    server->fd = listenFd;
    server->lockFd = lockFd;
    server->reserveFd = reserveFd;
    server->state = QRMP_LINK_ACTIVE;
    return 0;
}

/* Out of descriptors, a waiting peer cannot be accepted and would keep the
 * server readable for ever: the reserve descriptor makes room to take it off
 * the queue and drop it. */
static void dropWaitingPeer(QRMPServer* server)
{
    if (server->reserveFd < 0)
        return;
    close(server->reserveFd);
    int peer = accept4(server->fd, NULL, NULL, SOCK_CLOEXEC);
    if (peer >= 0)
        close(peer);
    /* If reopening fails the reserve stays -1, and later drops return without taking the peer off
       the queue. */
    server->reserveFd = openReserve();
}

int QRMPServerAccept(QRMPServer* server, QRMPConnection** connection)
{
    int result = checkListening(server);
    if (result != 0)
        return result;
    if (connection == NULL)
        return QRMP_E_INVALID_ARGUMENT;

    /* One deadline for the whole call, so retries after EINTR or an empty queue do not restart the
       time-out. */
    int64_t deadline = qrmp_deadline(server->timeoutUs);
    for (;;) {
        int peer = accept4(server->fd, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer >= 0)
            return qrmp_connection_adopt(peer, server->timeoutUs, server->optionA, server->optionB, connection);
        int error = errno;
        if (error == EAGAIN || error == EINTR) {
            int ready = qrmp_wait_ready(server->fd, POLLIN, deadline);
            if (ready == 1)
                continue;
            /* A wait result other than 1 or 0 is a negative code from the wait and is passed
               through unchanged. */
            return ready == 0 ? QRMP_E_TIMEOUT : ready;
        }
        /* The peer gave up while it was still queued. */
        if (error == ECONNABORTED)
            return QRMP_E_EOF;
        if (error == EMFILE || error == ENFILE)
            dropWaitingPeer(server);
        return QRMP_E_SYSTEM_CALL;
    }
}

int QRMPServerClose(QRMPServer* server)
{
    int result = checkServer(server);
    /* Closing an idle server returns 0 and changes nothing; a null or foreign handle gives its
       check code. */
    if (result != 0 || server->state != QRMP_LINK_ACTIVE)
        return result;
    /* The endpoint goes first, while the name is still held. */
    if (server->ownerPid == (int32_t)getpid())
        unlink(server->path);
    close(server->fd);
    close(server->lockFd);
    if (server->reserveFd >= 0)
        close(server->reserveFd);
    server->fd = -1;
    server->lockFd = -1;
    server->reserveFd = -1;
    server->path[0] = '\0';
    server->state = QRMP_LINK_IDLE;
    return 0;
}

int QRMPServerValidate(const QRMPServer* server)
{
    return checkListening(server);
}

int QRMPServerDestroy(QRMPServer* server)
{
    /* The server is freed only when the close succeeded, so a null or foreign handle is only
       reported, never freed. */
    int result = QRMPServerClose(server);
    if (result == 0) {
        server->magic = 0;
        free(server);
    }
    return result;
}
