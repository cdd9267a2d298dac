#pragma once
// For tests only: lets a test make chosen calls of the message-passing library
// misbehave, as a library on the device might. The test program is linked
// with -Wl,--wrap for each call below (local_messaging/CMakeLists.txt), so the
// daemon's calls reach these wrappers, which do what the test set or, when it
// set nothing, call the real library. Include it from one file per program.

#include "libqrmp/qrmp.h"

#include <functional>

extern "C" {
int __real_QRMPGetFieldSize(const QRMPMessage* message, const char* name);
int __real_QRMPGetFieldStr(const QRMPMessage* message, const char* name, char* buffer, int size);
int __real_QRMPServerAccept(QRMPServer* server, QRMPConnection** connection);
int __real_QRMPServerClose(QRMPServer* server);
}

namespace library_faults {

inline std::function<int(const QRMPMessage*, const char*)> getFieldSize;
inline std::function<int(const QRMPMessage*, const char*, char*, int)> getFieldStr;
inline std::function<int(QRMPServer*, QRMPConnection**)> serverAccept;
inline std::function<int(QRMPServer*)> serverClose;

// Back to the real library; for a fixture's destructor.
inline void reset()
{
    getFieldSize = nullptr;
    getFieldStr = nullptr;
    serverAccept = nullptr;
    serverClose = nullptr;
}

} // namespace library_faults

extern "C" {

int __wrap_QRMPGetFieldSize(const QRMPMessage* message, const char* name)
{
    if (library_faults::getFieldSize)
        return library_faults::getFieldSize(message, name);
    return __real_QRMPGetFieldSize(message, name);
}

int __wrap_QRMPGetFieldStr(const QRMPMessage* message, const char* name, char* buffer, int size)
{
    if (library_faults::getFieldStr)
        return library_faults::getFieldStr(message, name, buffer, size);
    return __real_QRMPGetFieldStr(message, name, buffer, size);
}

int __wrap_QRMPServerAccept(QRMPServer* server, QRMPConnection** connection)
{
    if (library_faults::serverAccept)
        return library_faults::serverAccept(server, connection);
    return __real_QRMPServerAccept(server, connection);
}

int __wrap_QRMPServerClose(QRMPServer* server)
{
    if (library_faults::serverClose)
        return library_faults::serverClose(server);
    return __real_QRMPServerClose(server);
}

} // extern "C"
