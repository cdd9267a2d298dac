#pragma once
// The daemon as a process among its three simulated peers: a fleet server on
// 127.0.0.1, the navigation UI and the modem manager over the stand-in
// message-passing library. The steps answer the daemon as the peers on the
// device do, one link after the other, up to the login. Used by the
// end-to-end tests and by the demo, which logs every message on every link.

#include "testing/daemon_rig/peer_messages.h"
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

using Log = std::function<void(const std::string&)>;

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
    // The version, build and serial number the UI tells of itself from its
    // next connection on.
    void setUiTexts(const std::string& version, const std::string& build, const std::string& serial)
    {
        uiTexts_ = {version, build, serial};
    }
    // The modem manager answers the daemon's requests from the notification
    // mask to the data connection; the server list names the simulated
    // server.
    void setUpModem(const SimCard& card = SimCard());
    // Steps of setUpModem on their own: the notification mask and the first
    // status request, answered with a ready modem without data connection;
    // one parameter; and from the server list on, given as serverList, to
    // the data connection.
    void openModemDialogue();
    void answerModemStatus(uint32_t modemState, uint32_t ppp);
    void answerParameter(const std::string& name, const std::string& value);
    void finishModemSetUp(const std::string& serverList);
    // The simulated server as an entry of a server list: "127.0.0.1:<port>".
    std::string serverAddress() const;
    // The server answers the device's login and then its activation request.
    void activate();
    // The server refuses the activation request of the link now up, and the
    // UI hears that the unit is not activated.
    void refuseActivation();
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

    // Waits until the daemon answers the server's debug request with the
    // vehicle docked. The docking state settles by a timer, and a timer
    // fires only in a loop pass that finds nothing to read: after
    // advanceClock, an answer to the UI does not show that it has.
    void awaitDocked();

    // Steps the scenarios share; those that fail throw std::runtime_error.
    //
    // The server sends the message acknowledged, under a new reference; the
    // reference.
    uint32_t serverSends(fleetsim::Message message);
    // serverSends and settle take their references from reference on: a
    // scenario that numbers its messages itself keeps the rig's apart from
    // its own, which the daemon would take for repeats.
    void takeReferencesFrom(uint32_t reference) { serverReference_ = reference - 1; }
    // The server's echo request is answered: everything the server sent
    // before it has been handled. Sent unacknowledged, it leaves the link's
    // count of acknowledgements as it is. The echo's reference.
    uint32_t settle(bool acknowledged = true);
    // Sends the driver's action under a new action id; the id.
    uint32_t sendAction(PeerMessage action);
    // Sends the driver's action and waits for its acknowledgement; its "Error".
    int64_t perform(PeerMessage action);
    // The modem's data connection comes up and the daemon logs in again.
    void bringLinkUp();
    // SIGKILL, and the daemon's end.
    void killNow();
    // Waits for the daemon to end; how it ended.
    daemon_harness::ExitStatus awaitExit();
    // What the UI has been shown since a point; whether it is enough.
    using Shown = std::function<bool(const std::vector<PeerMessage>&)>;
    // Started again on the files, under the identifier of the last start,
    // with the UI linked and the server link down; what the UI was shown,
    // the whole inbox included, up to the answer of a request.
    std::vector<PeerMessage> restartOffline();
    // The same without a request: where the scenario counts the answers to
    // the driver's actions, those to the rig's own requests would be among
    // them. What the UI was shown of itself once enough holds for it.
    std::vector<PeerMessage> restartOffline(const Shown& enough);

    // Pumps every peer once for about ms.
    void pumpAll(std::chrono::milliseconds ms);
    // Pumps every peer until the condition holds or the time is up; whether
    // it holds.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = stepTimeout);

private:
    void awaitActivationRequest();
    std::vector<PeerMessage> restartOffline(bool askForTheInbox, const Shown& enough);
    PeerMessage expectMessage(local_peers::SimulatedPeer& peer, size_t& taken, int8_t id, const char* who);
    void logReceived(local_peers::SimulatedPeer& peer, size_t& logged, const char* who,
                     std::string (*describe)(const PeerMessage&));
    void logLine(const std::string& line) const;

    Log log_;
    daemon_harness::Program program_;
    daemon_harness::WorkFolder folder_;
    fleetsim::FleetServer server_;
    local_peers::SimulatedUi ui_;
    local_peers::SimulatedModemManager modem_;
    std::unique_ptr<daemon_harness::DaemonProcess> daemon_;
    // What the last start gave the daemon as its identifier.
    daemon_harness::DeviceIdFile deviceId_;
    // What the UI tells of itself: version, build, serial number.
    std::vector<std::string> uiTexts_{"4.2", "1234", "SN-0815"};
    // Received messages already handed out by expect..., and already logged.
    size_t uiTaken_ = 0;
    size_t modemTaken_ = 0;
    size_t uiLogged_ = 0;
    size_t modemLogged_ = 0;
    // The request reference of the last debug request of awaitDocked.
    uint32_t debugRequests_ = 0;
    // The last reference of serverSends: the activation took 1.
    uint32_t serverReference_ = 1;
    uint32_t actionId_ = 100;
};

} // namespace daemon_e2e
