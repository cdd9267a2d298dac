#ifndef QRMP_HANDLES_H
#define QRMP_HANDLES_H
/* The objects behind the connection and server handles. Their layout is part
 * of the interface: callers read the descriptor at a fixed offset, on the
 * 32-bit device and on 64-bit hosts alike, so only fixed-width members come
 * before it. */

#include "libqrmp/qrmp.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/un.h>

enum {
    QRMP_CONNECTION_MAGIC = 0x514d4343, /* tells a live connection from anything else */
    QRMP_SERVER_MAGIC = 0x514d5353
};

enum QRMPLinkState {
    QRMP_LINK_IDLE = 0, /* created, or closed again */
    QRMP_LINK_ACTIVE = 1 /* connected, or listening */
};

struct QRMPConnection {
    uint32_t magic;
    int32_t state;
    int64_t timeoutUs; /* bound of every wait of send and receive */
    int32_t optionA;
    int32_t optionB;
    int32_t fd;
};

struct QRMPServer {
    uint32_t magic;
    int32_t state;
    int64_t timeoutUs; /* bound of accept's wait, handed to accepted connections */
    int32_t optionA;
    int32_t optionB;
    /* The process that bound the endpoint: a forked child that closes its copy
     * must not remove the parent's endpoint. */
    int32_t ownerPid;
    char path[sizeof(((struct sockaddr_un*)0)->sun_path)];
    int32_t fd;
    int32_t lockFd; /* holds the name while listening */
    /* Kept open so that a peer can still be taken off the queue when the
     * process has run out of descriptors. */
    int32_t reserveFd;
};

_Static_assert(offsetof(struct QRMPConnection, fd) == QRMP_CONNECTION_DESCRIPTOR_OFFSET,
               "callers read a connection's descriptor at this offset");
_Static_assert(offsetof(struct QRMPServer, fd) == QRMP_SERVER_DESCRIPTOR_OFFSET,
               "callers read a server's descriptor at this offset");

/* A connected connection around an open descriptor, which it takes over. */
int qrmp_connection_adopt(int fd, int64_t timeoutUs, int32_t optionA, int32_t optionB,
                          QRMPConnection** connection);

#endif
