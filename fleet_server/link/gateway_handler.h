#pragma once
// What the owner of the fleet-server gateway learns about the link.

#include <map>

class Buffer;

namespace kavrin {

class Gateway;

class IGatewayHandler {
public:
    virtual ~IGatewayHandler() = default;
    // Logged in: the server's login arrived.
    virtual void onConnected(Gateway& gateway) = 0;
    // A new attempt is scheduled; the failures counted by error code since the
    // gateway was activated: -10000 the server closed the connection, -9998 an
    // unexpected unit, -9997 no login in time, -9996 the link went silent,
    // -9995 no acknowledgement in time, -9994 the device ended the link for
    // the data units it could not hold, or the errno of a socket call.
    virtual void onConnectionErrors(Gateway& gateway, const std::map<int, int>& errors) = 0;
    // The logged-in link is gone, for whatever reason.
    virtual void onDisconnected(Gateway& gateway) = 0;
    // One encoded application message, valid during the call.
    virtual void onMessage(Gateway& gateway, const Buffer& payload) = 0;
    // The server acknowledged messages in flight: the stored queue still
    // holds them, and they go out again after a restart until it is saved.
    virtual void onAcknowledged(Gateway& gateway) = 0;
    // The window is full of acknowledged messages that the stored queue still
    // holds, or one that empties the server's history is among them: no
    // further acknowledged message is written until the queue file is saved,
    // which the handler should do before this pass ends.
    virtual void onQueueSaveDue(Gateway& gateway) = 0;
};

} // namespace kavrin
