// Walks the real daemon through its start-up among simulated peers and shows
// every message on every link as one line: the UI's handshake, the modem
// manager's set-up, the connection, activation and login at the fleet
// server; then stops it with SIGTERM and shows what it saved.
//
// Usage: qrvd_demo <path of qrvd>

#include "daemon/e2e/start_up_rig.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// A hexadecimal dump with the printable bytes beside it, 16 bytes a line.
void showFile(const char* what, const std::optional<std::vector<uint8_t>>& bytes)
{
    if (!bytes) {
        std::cout << what << ": not written\n";
        return;
    }
    std::cout << what << ", " << bytes->size() << " bytes:\n";
    for (size_t line = 0; line < bytes->size(); line += 16) {
        std::string hex;
        std::string text;
        for (size_t i = line; i < line + 16; ++i) {
            char cell[4] = "   ";
            if (i < bytes->size()) {
                const uint8_t byte = (*bytes)[i];
                std::snprintf(cell, sizeof cell, "%02x ", byte);
                text += byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
            }
            hex += cell;
        }
        char offset[24];
        std::snprintf(offset, sizeof offset, "  %04zx  ", line);
        std::cout << offset << hex << " " << text << "\n";
    }
}

// The links in the order the steps bring them up.
enum class Link { NavigationUi, ModemManager, FleetServer };

Link linkOf(const std::string& line)
{
    if (line.find("modem manager") != std::string::npos)
        return Link::ModemManager;
    if (line.find("navigation UI") != std::string::npos)
        return Link::NavigationUi;
    return Link::FleetServer; // the simulated server's own lines
}

// While one step waits, the rig reads every link, so a link's first messages
// can arrive before the step about that link begins: qrvd opens the modem
// manager's link as soon as the UI has answered its handshake, while the
// UI's step still waits for qrvd's requests to the UI. Such lines wait for
// the heading of their link's step.
class StepLog {
public:
    void line(const std::string& text)
    {
        if (linkOf(text) > current_)
            held_.push_back(text);
        else
            std::cout << text << "\n";
    }

    // A step that is about link, and any earlier one.
    void step(const char* title, Link link)
    {
        current_ = link;
        std::cout << "\n== " << title << "\n";
        std::vector<std::string> later;
        for (const std::string& text : held_) {
            if (linkOf(text) > current_)
                later.push_back(text);
            else
                std::cout << text << "\n";
        }
        held_.swap(later);
    }

private:
    Link current_ = Link::NavigationUi;
    std::vector<std::string> held_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: qrvd_demo <path of qrvd>\n";
        return 2;
    }
    try {
        std::cout << "Each line below is one message on one link, as the simulated peers see it:\n"
                     "  \"qrvd -> navigation UI: X\", \"modem manager -> qrvd: X\": message X goes that way on that "
                     "link;\n"
                     "  the fleet server's \"<- [1] X\": it received X from qrvd; \"-> [1] X\": it sent X to qrvd;\n"
                     "  \"[1] connected\" and the like: its connection changed. [1] numbers qrvd's connections to\n"
                     "  the server: 1 the first, 2 after a reconnection.\n"
                     "The numbers a line carries: ActivationStateEvent State=1 activation not asked for yet,\n"
                     "  2 activation asked for, 3 the server refused it, 4 activated; AcknowledgeMessage\n"
                     "  Error=1 done, Error=2 refused. On the server's link, \"data\" is a data unit sent\n"
                     "  without acknowledgement, \"data-ack\" one that the receiver acknowledges, \"ack N\"\n"
                     "  acknowledges the N oldest data-ack units received and not yet acknowledged, and ref=N\n"
                     "  is a message's reference, by which a message sent twice is known.\n";
        StepLog log;
        daemon_e2e::StartUpRig rig(daemon_harness::Program{std::filesystem::absolute(argv[1]).string(), {}},
                                   [&log](const std::string& line) { log.line(line); });
        std::cout << "work folder: " << rig.folder().path() << "\n";
        log.step("qrvd starts in the foreground; device identifier QRV-DEMO-1", Link::NavigationUi);
        rig.start("QRV-DEMO-1");
        log.step("navigation UI connects and answers the handshake", Link::NavigationUi);
        rig.connectUi();
        log.step("modem manager: notification mask, status, SIM, LUP, server list, connection mode, data connection",
                 Link::ModemManager);
        rig.setUpModem();
        log.step("fleet server: connection, login, activation request and answer, login message", Link::FleetServer);
        rig.activate();
        rig.pumpAll(std::chrono::milliseconds(300));
        log.step("SIGTERM", Link::FleetServer);
        const daemon_harness::ExitStatus status = rig.stop();
        std::cout << "qrvd " << status.describe() << "\n";
        log.step("what qrvd saved", Link::FleetServer);
        showFile("database file", rig.folder().databaseBytes());
        showFile("message-queue file", rig.folder().messageQueueBytes());
        return status == daemon_harness::ExitStatus::exited(0) ? 0 : 1;
    } catch (const std::exception& failure) {
        std::cerr << "demo failed: " << failure.what() << "\n";
        return 1;
    }
}
