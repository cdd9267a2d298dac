/*
 * Binds one library server's life to this object: created in the constructor, destroyed in the
 * destructor, with listen and close switching it on and off and accept handing each waiting peer
 * to a ClientChannel.
 */
#include "local_messaging/qrmp/server_channel.h"

#include "local_messaging/qrmp/exceptions.h"
#include "local_messaging/qrmp/library_descriptor.h"

namespace qrmp {

ServerChannel::ServerChannel(int a, int b)
{
    // handle_ is only set after creation succeeded; on failure checkResult throws out of the
    // constructor.
    QRMPServer* created = nullptr;
    checkResult(QRMPServerCreate(&created, ClientChannel::libraryTimeout, a, b));
    handle_ = created;
}

ServerChannel::~ServerChannel()
{
    QRMPServerDestroy(handle_);
}

void ServerChannel::listen(const char* name)
{
    selected = false;
    checkResult(QRMPServerListen(handle_, name));
}

void ServerChannel::accept(ClientChannel& peer)
{
    QRMPConnection* accepted = nullptr;
    checkResult(QRMPServerAccept(handle_, &accepted));
    // attach destroys the connection the peer held before.
    peer.attach(accepted);
}

int ServerChannel::close()
{
    selected = false;
    checkResult(QRMPServerClose(handle_));
    return 0;
}

int ServerChannel::descriptor() const
{
    // A server that is not listening fails validation and reports no descriptor.
    if (QRMPServerValidate(handle_) != 0)
        return -1;
    return descriptorAt(handle_, QRMP_SERVER_DESCRIPTOR_OFFSET);
}

} // namespace qrmp
