#include "daemon/controller.h"

#include "local_messaging/modem_manager/commands.h"
#include "local_messaging/modem_manager/pexal_directory.h"
#include "local_messaging/modem_manager/reports.h"
#include "runtime/event_loop.h"
#include "runtime/exceptions.h"

#include <boost/pointer_cast.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace application {

namespace {

// A connect that timed out this often since the fleet-server link was
// activated makes the modem manager reset its data connection.
constexpr int connectTimeoutsBeforeReset = 5;

bool isModemReady(uint32_t modemState)
{
    switch (modemState) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
        return false;
    default:
        return true;
    }
}

// The leading decimal digits of the text, 0 without any. A value beyond the
// 32 bits of the stored binding is held at the nearest end of the range, as
// on the device, rather than wrapped differently by each platform.
int parseLup(const std::string& text)
{
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

} // namespace

void Controller::onModemManagerMessage(qrmp::AGateway&, const qrmp::Message& message)
{
    boost::shared_ptr<qrmp::AMessage> decoded;
    try {
        decoded = qrmp::AMessage::decode(pexal::PexalDirectory::instance(), message);
    } catch (const ParseException&) {
        return;
    }
    const auto received = boost::dynamic_pointer_cast<pexal::APexalMessage>(decoded);
    if (!received)
        return;
    try {
        received->accept(*this);
    } catch (...) {
    }
}

void Controller::handle(const pexal::AcknowledgeMessage& message)
{
    // Only the commands of the start-up carry a sequence number: the state
    // that sent them.
    if (message.res != 1 || message.seqNr != static_cast<uint32_t>(state))
        return;
    if (state == SettingPreferredOperators)
        setState(SettingConnectionMode);
    else if (state == SettingConnectionMode)
        setState(WaitingForDataConnection);
}

void Controller::handle(const pexal::ModemStatusReport& message)
{
    modem = static_cast<int>(message.modem);
    gsm = static_cast<int>(message.gsm);
    gprs = static_cast<int>(message.gprs);
    ppp = static_cast<int>(message.ppp);
    const bool ready = isModemReady(message.modem);
    if (state == WaitingForModem && ready)
        setState(RequestingSimId);
    else if (state > WaitingForModem && !ready)
        setState(WaitingForModem);
    // The data connection is judged on the state the modem left.
    const bool dataConnectionUp = message.ppp == 2;
    if (state == WaitingForDataConnection && dataConnectionUp)
        setState(ConnectingServer);
    else if (state > WaitingForDataConnection && !dataConnectionUp)
        setState(WaitingForDataConnection);
}

void Controller::handle(const pexal::ModemErrorReport&)
{
    // The modem's errors change nothing here.
}

void Controller::handle(const pexal::ParameterReport& message)
{
    if (state == RequestingSimId && message.param == "SIMid") {
        if (message.val.empty())
            return;
        simId = message.val;
        setState(RequestingLup);
    } else if (state == RequestingLup && message.param == "LUP") {
        lup = parseLup(message.val);
        if (model.simId.empty()) {
            // First start with these data: they now belong to this SIM.
            model.simId = simId;
            model.lup = static_cast<uint32_t>(lup);
        }
        if (model.simId == simId && model.lup == static_cast<uint32_t>(lup))
            setState(RequestingServerList);
        else
            requestWipeAndRestart(); // another SIM card: the data are not its
    } else if (state == RequestingServerList && message.param == "QRV0") {
        if (message.val.empty())
            return;
        serverAddressList = message.val;
        setState(model.preferredOperators.empty() ? SettingConnectionMode : SettingPreferredOperators);
    }
}

void Controller::onConnectionErrors(kavrin::Gateway&, const std::map<int, int>& errors)
{
    if (modemResetRequested)
        return;
    const auto timeouts = errors.find(ETIMEDOUT);
    if (timeouts == errors.end() || timeouts->second < connectTimeoutsBeforeReset)
        return;
    modemResetRequested = true;
    sendToModemManager(pexal::ResetConnection(), false);
}

} // namespace application
