#ifndef QRMP_ENDPOINT_H
#define QRMP_ENDPOINT_H
/* Where a link name lives: a socket file and a lock file inside the runtime
 * folder. The two suffixes keep the files of different names apart. */

#include <sys/un.h>

struct QRMPEndpoint {
    struct sockaddr_un address; /* <folder>/<name>.sock */
    char lockPath[sizeof(((struct sockaddr_un*)0)->sun_path)]; /* <folder>/<name>.lock */
};

/* QRMP_E_INVALID_ARGUMENT for a name that is not a plain file name or does not
 * fit a socket address; QRMP_E_NO_SUCH_SERVER when the folder is missing and
 * createFolder is 0; QRMP_E_SYSTEM_CALL for a folder that others could reach
 * or that cannot be made. */
int qrmp_endpoint_resolve(const char* name, int createFolder, struct QRMPEndpoint* endpoint);

#endif
