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

void step(const char* title)
{
    std::cout << "\n== " << title << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: qrvd_demo <path of qrvd>\n";
        return 2;
    }
    try {
        daemon_e2e::StartUpRig rig(daemon_harness::Program{std::filesystem::absolute(argv[1]).string(), {}},
                                   [](const std::string& line) { std::cout << line << "\n"; });
        std::cout << "work folder: " << rig.folder().path() << "\n";
        step("qrvd starts in the foreground; device identifier QRV-DEMO-1");
        rig.start("QRV-DEMO-1");
        step("navigation UI connects and answers the handshake");
        rig.connectUi();
        step("modem manager: notification mask, status, SIM, LUP, server list, connection mode, data connection");
        rig.setUpModem();
        step("fleet server: connection, login, activation request and answer, login message");
        rig.activate();
        rig.pumpAll(std::chrono::milliseconds(300));
        step("SIGTERM");
        const daemon_harness::ExitStatus status = rig.stop();
        std::cout << "qrvd " << status.describe() << "\n";
        step("what qrvd saved");
        showFile("database file", rig.folder().databaseBytes());
        showFile("message-queue file", rig.folder().messageQueueBytes());
        return status == daemon_harness::ExitStatus::exited(0) ? 0 : 1;
    } catch (const std::exception& failure) {
        std::cerr << "demo failed: " << failure.what() << "\n";
        return 1;
    }
}
