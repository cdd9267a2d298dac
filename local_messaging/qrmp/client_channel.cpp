/*
 * Wraps one library connection handle as an event-loop channel. create and attach replace the held
 * handle through releaseHandle, which nulls it before any error is thrown. send, receive and
 * connectTimeout pass the handle to the library and throw on any nonzero result. close disconnects
 * without destroying the handle.
 */
#include "local_messaging/qrmp/client_channel.h"

#include "local_messaging/qrmp/exceptions.h"
#include "local_messaging/qrmp/library_descriptor.h"

namespace qrmp {

namespace {

// Destroying or closing a connection that was never created is no failure.
void checkAllowingNull(int result)
{
    // Zero and QRMP_E_NULL_CONNECTION both pass, so an empty channel closes or releases quietly.
    if (result != 0 && result != QRMP_E_NULL_CONNECTION)
        throwQRMPError(result);
}

} // namespace

ClientChannel::~ClientChannel()
{
    QRMPConnectionDestroy(handle_);
}

int ClientChannel::releaseHandle()
{
    selected = false;
    const int result = QRMPConnectionDestroy(handle_);
    // The handle is nulled whatever destroy answered, so a failed destroy cannot block the next
    // create.
    handle_ = nullptr;
    return result;
}

void ClientChannel::create(int a, int b)
{
    checkAllowingNull(releaseHandle());
    QRMPConnection* created = nullptr;
    // handle_ is set only after success, so a failed create leaves the channel empty.
    checkResult(QRMPConnectionCreate(&created, libraryTimeout, a, b));
    handle_ = created;
}

void ClientChannel::connectTimeout(const char* name, int timeout)
{
    checkResult(QRMPConnectionConnectTimeout(handle_, name, timeout));
}

void ClientChannel::send(Message& message)
{
    checkResult(QRMPConnectionSendBlocking(handle_, message.handle()));
}

void ClientChannel::receive(Message& message)
{
    QRMPMessage* received = nullptr;
    checkResult(QRMPConnectionReceiveBlocking(handle_, &received));
    // attach runs only on success, so a failed receive leaves the message as it was.
    message.attach(received);
}

void ClientChannel::attach(QRMPConnection* handle)
{
    const int result = releaseHandle();
    if (result != 0 && result != QRMP_E_NULL_CONNECTION) {
        QRMPConnectionDestroy(handle);
        throwQRMPError(result);
    }
    handle_ = handle;
}

int ClientChannel::close()
{
    selected = false;
    checkAllowingNull(QRMPConnectionClose(handle_));
    return 0;
}

int ClientChannel::descriptor() const
{
    if (QRMPConnectionValidate(handle_) != 0)
        return -1;
    return descriptorAt(handle_, QRMP_CONNECTION_DESCRIPTOR_OFFSET);
}

} // namespace qrmp
