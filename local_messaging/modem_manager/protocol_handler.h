#pragma once
// Receives decoded modem-manager messages: each class's accept calls the one
// overload of its class. Every overload does nothing unless overridden.

namespace pexal {

class AcknowledgeMessage;
class ModemStatusReport;
class ModemErrorReport;
class ParameterReport;
class SetConnectionMode;
class ResetConnection;
class RequestModemStatus;
class SetNotificationMask;
class RequestLastModemError;
class RequestParameter;
class SetPreferredOperatorList;

class IPexalProtocolHandler {
public:
    virtual ~IPexalProtocolHandler() = default;

    // What the modem manager sends.
    virtual void handle(const AcknowledgeMessage&) {}
    virtual void handle(const ModemStatusReport&) {}
    virtual void handle(const ModemErrorReport&) {}
    virtual void handle(const ParameterReport&) {}
    // The daemon's commands.
    virtual void handle(const SetConnectionMode&) {}
    virtual void handle(const ResetConnection&) {}
    virtual void handle(const RequestModemStatus&) {}
    virtual void handle(const SetNotificationMask&) {}
    virtual void handle(const RequestLastModemError&) {}
    virtual void handle(const RequestParameter&) {}
    virtual void handle(const SetPreferredOperatorList&) {}
};

} // namespace pexal
