#pragma once
// What the modem manager sends to the daemon. Every field is required: a
// message that lacks one is not decoded at all. None of them is ever
// serialized.

#include "local_messaging/modem_manager/pexal_message.h"

#include <cstdint>
#include <string>

namespace pexal {

class AcknowledgeMessage : public Report<AcknowledgeMessage, 1> {
public:
    uint32_t seqNr = 0; // of the acknowledged command
    uint32_t res = 0;   // 1 when the command was carried out

    static constexpr auto fields()
    {
        return qrmp::fieldTable(qrmp::field("SeqNr", &AcknowledgeMessage::seqNr),
                                qrmp::field("Res", &AcknowledgeMessage::res));
    }
};

class ModemStatusReport : public Report<ModemStatusReport, 6> {
public:
    uint32_t modem = 0;
    uint32_t mode = 0;
    uint8_t sig = 0;
    std::string operNum;
    std::string operName;
    uint32_t gsm = 0;
    uint32_t gprs = 0;
    uint32_t ppp = 0; // 2 while the data connection is up

    static constexpr auto fields()
    {
        return qrmp::fieldTable(
            qrmp::field("Modem", &ModemStatusReport::modem), qrmp::field("Mode", &ModemStatusReport::mode),
            qrmp::field("Sig", &ModemStatusReport::sig), qrmp::field("OperNum", &ModemStatusReport::operNum),
            qrmp::field("OperName", &ModemStatusReport::operName), qrmp::field("GSM", &ModemStatusReport::gsm),
            qrmp::field("GPRS", &ModemStatusReport::gprs), qrmp::field("PPP", &ModemStatusReport::ppp));
    }
};

class ModemErrorReport : public Report<ModemErrorReport, 7> {
public:
    uint32_t error = 0;

    static constexpr auto fields() { return qrmp::fieldTable(qrmp::field("Error", &ModemErrorReport::error)); }
};

class ParameterReport : public Report<ParameterReport, 10> {
public:
    std::string param;
    std::string val; // the value as text

    static constexpr auto fields()
    {
        return qrmp::fieldTable(qrmp::field("Param", &ParameterReport::param),
                                qrmp::field("Val", &ParameterReport::val));
    }
};

} // namespace pexal
