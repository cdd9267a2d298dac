#pragma once
// The daemon as a process among its three simulated peers: a fleet server on
// 127.0.0.1, the navigation UI and the modem manager over the stand-in
// message-passing library. The steps answer the daemon as the peers on the
// device do, one link after the other, up to the login. Used by the
// end-to-end tests and by the demo, which logs every message on every link.

#include "testing/daemon_harness/daemon_process.h"
#include "testing/daemon_harness/program.h"
#include "testing/daemon_harness/work_folder.h"
#include "testing/fleet_sim/fleet_server.h"
#include "testing/local_peers/peer_message.h"
#include "testing/local_peers/simulated_modem_manager.h"
#include "testing/local_peers/simulated_ui.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daemon_e2e {

using local_peers::FieldType;
using local_peers::PeerMessage;
using Log = std::function<void(const std::string&)>;

// Message ids of the two local protocols that the start-up uses.
namespace ui {
constexpr int8_t acknowledge = 1;
constexpr int8_t connectionState = 2;
constexpr int8_t initFromDaemon = 18;
constexpr int8_t initReply = 21;
constexpr int8_t requestDockingState = 56;
constexpr int8_t requestPowerState = 58;
constexpr int8_t activationState = 60;
} // namespace ui
namespace modem {
constexpr int8_t acknowledge = 1;
constexpr int8_t setConnectionMode = 2;
constexpr int8_t requestModemStatus = 4;
constexpr int8_t setNotificationMask = 5;
constexpr int8_t modemStatus = 6;
constexpr int8_t requestParameter = 9;
constexpr int8_t parameter = 10;
} // namespace modem

// Whether a message is of the class with this id.
bool hasId(const PeerMessage& message, int8_t id);

// How long one step may take: generous, for the armhf build under the emulator.
constexpr std::chrono::milliseconds stepTimeout{20000};

struct SimCard {
    std::string simId = "8949022012345678901";
    std::string lup = "26201";
};

class StartUpRig {
public:
    static constexpr const char* uiName = "jivora-e2e";
    static constexpr const char* modemName = "pexal-e2e";

    // log receives one line per message on every link; none for tests.
    explicit StartUpRig(daemon_harness::Program program, Log log = Log());
    ~StartUpRig();

    daemon_harness::WorkFolder& folder() { return folder_; }
    fleetsim::FleetServer& server() { return server_; }
    local_peers::SimulatedUi& navigationUi() { return ui_; }
    local_peers::SimulatedModemManager& modemManager() { return modem_; }
    daemon_harness::DaemonProcess& daemon() { return *daemon_; }

    // Starts the daemon in the foreground with the peers' names, then
    // extraArguments.
    void start(const std::string& deviceId, const std::vector<std::string>& extraArguments = {});
    void start(const daemon_harness::DeviceIdFile& id, const std::vector<std::string>& extraArguments = {});
    // SIGTERM; the exit status.
    daemon_harness::ExitStatus stop();

    // The UI connects, receives the daemon's handshake and answers it; the
    // daemon acknowledges and asks for the power and docking states.
    void connectUi();
    // The modem manager answers the daemon's requests from the notification
    // mask to the data connection; the server list names the simulated
    // server.
    void setUpModem(const SimCard& card = SimCard());
    // Steps of setUpModem on their own.
    void answerModemStatus(uint32_t modemState, uint32_t ppp);
    void answerParameter(const std::string& name, const std::string& value);
    // The server answers the device's login and then its activation request.
    void activate();
    // All of the above, up to the login.
    void startUp(const SimCard& card = SimCard());

    // The first message from the UI's or the modem manager's view that
    // matches and was not taken before; fails the test when none arrives.
    PeerMessage expectUiMessage(int8_t id);
    PeerMessage expectModemMessage(int8_t id);
    // The server's decoded messages of this id so far, after pumping until
    // there are count of them.
    std::vector<fleetsim::Message> expectServerMessages(uint16_t id, size_t count);

    void sendToUi(const PeerMessage& message);
    void sendToModem(const PeerMessage& message);

    // Pumps every peer once for about ms.
    void pumpAll(std::chrono::milliseconds ms);

private:
    PeerMessage expectMessage(local_peers::SimulatedPeer& peer, size_t& taken, int8_t id, const char* who);
    void logReceived(local_peers::SimulatedPeer& peer, size_t& logged, const char* who);
    void logLine(const std::string& line) const;

    Log log_;
    daemon_harness::Program program_;
    daemon_harness::WorkFolder folder_;
    fleetsim::FleetServer server_;
    local_peers::SimulatedUi ui_;
    local_peers::SimulatedModemManager modem_;
    std::unique_ptr<daemon_harness::DaemonProcess> daemon_;
    // Received messages already handed out by expect..., and already logged.
    size_t uiTaken_ = 0;
    size_t modemTaken_ = 0;
    size_t uiLogged_ = 0;
    size_t modemLogged_ = 0;
};

// A ModemStatusReport with every field the daemon requires.
PeerMessage modemStatus(uint32_t modemState, uint32_t ppp, uint32_t gprs = 1);

} // namespace daemon_e2e
