#pragma once
// The commands that the daemon sends to the modem manager. Each is written as
// "MessageID", "SeqNr", then its own fields; none of them is ever parsed.

#include "local_messaging/modem_manager/pexal_message.h"

#include <cstdint>
#include <string>

namespace pexal {

class SetConnectionMode : public Command<SetConnectionMode, 2> {
public:
    uint32_t mode = 0;

    static constexpr auto fields()
    {
        return qrmp::fieldTableAfter<ACommand>(qrmp::field("Mode", &SetConnectionMode::mode));
    }
};

class ResetConnection : public Command<ResetConnection, 3> {};

class RequestModemStatus : public Command<RequestModemStatus, 4> {};

class SetNotificationMask : public Command<SetNotificationMask, 5> {
public:
    uint32_t mask = 0; // a bit set

    static constexpr auto fields()
    {
        return qrmp::fieldTableAfter<ACommand>(qrmp::field("Mask", &SetNotificationMask::mask));
    }
};

// Encodable, though the daemon never asks for the last error.
class RequestLastModemError : public Command<RequestLastModemError, 8> {};

class RequestParameter : public Command<RequestParameter, 9> {
public:
    std::string param; // "SIMid", "LUP" or "QRV0"

    static constexpr auto fields()
    {
        return qrmp::fieldTableAfter<ACommand>(qrmp::field("Param", &RequestParameter::param));
    }
};

class SetPreferredOperatorList : public Command<SetPreferredOperatorList, 11> {
public:
    std::string plmn; // the operators as one text, as the fleet server configured them

    static constexpr auto fields()
    {
        return qrmp::fieldTableAfter<ACommand>(qrmp::field("PLMN", &SetPreferredOperatorList::plmn));
    }
};

} // namespace pexal
