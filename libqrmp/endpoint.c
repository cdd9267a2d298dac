#include "libqrmp/endpoint.h"

#include "libqrmp/qrmp.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#define SOCKET_SUFFIX ".sock"
#define LOCK_SUFFIX ".lock"

static int isPlainFileName(const char* name)
{
    return name != NULL && name[0] != '\0' && strchr(name, '/') == NULL && strcmp(name, ".") != 0
        && strcmp(name, "..") != 0;
}

/* QRMP_E_INVALID_ARGUMENT when the folder's name alone is too long: cutting
 * it would point somewhere else. */
static int runtimeFolder(char* folder, size_t size)
{
    const char* configured = getenv("QRMP_RUNTIME_DIR");
    int length = configured != NULL && configured[0] != '\0'
        ? snprintf(folder, size, "%s", configured)
        : snprintf(folder, size, "/tmp/qrmp-%u", (unsigned)geteuid());
    return length < 0 || (size_t)length >= size ? QRMP_E_INVALID_ARGUMENT : 0;
}

/* Endpoints are reachable by whoever can enter the folder, so it has to be a
 * real directory of this user that nobody else may enter. */
static int checkFolder(const char* folder, int create)
{
    struct stat status;
    if (lstat(folder, &status) != 0) {
        if (errno != ENOENT)
            return QRMP_E_SYSTEM_CALL;
        if (!create)
            return QRMP_E_NO_SUCH_SERVER;
        if (mkdir(folder, 0700) != 0 && errno != EEXIST)
            return QRMP_E_SYSTEM_CALL;
        if (lstat(folder, &status) != 0)
            return QRMP_E_SYSTEM_CALL;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0)
        return QRMP_E_SYSTEM_CALL;
    return 0;
}

/* 0 when the path does not fit: cut short, it would name another file. */
static int joinPath(char* path, size_t size, const char* folder, const char* name, const char* suffix)
{
    int length = snprintf(path, size, "%s/%s%s", folder, name, suffix);
    return length >= 0 && (size_t)length < size;
}

int qrmp_endpoint_resolve(const char* name, int createFolder, struct QRMPEndpoint* endpoint)
{
    if (!isPlainFileName(name))
        return QRMP_E_INVALID_ARGUMENT;
    char folder[sizeof endpoint->lockPath];
    int result = runtimeFolder(folder, sizeof folder);
    if (result != 0)
        return result;
    memset(endpoint, 0, sizeof *endpoint);
    endpoint->address.sun_family = AF_UNIX;
    if (!joinPath(endpoint->address.sun_path, sizeof endpoint->address.sun_path, folder, name, SOCKET_SUFFIX)
        || !joinPath(endpoint->lockPath, sizeof endpoint->lockPath, folder, name, LOCK_SUFFIX))
        return QRMP_E_INVALID_ARGUMENT;
    return checkFolder(folder, createFolder);
}
