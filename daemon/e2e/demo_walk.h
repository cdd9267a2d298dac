#pragma once
// The demo's walk: the real daemon among its simulated peers from its start
// through the login to the job itself. The server sends an order and a text
// message; the driver reads the order, accepts it, starts it, selects its
// second step and completes it, then reads the text and answers it. Every
// message on every link is shown as one line; once the daemon has read the
// server's acknowledgement of everything it sent, SIGTERM stops it and the
// files it saved are shown. Each step waits for what it causes, so
// the walk takes as long as the daemon needs and no longer.

#include "testing/daemon_harness/exit_status.h"
#include "testing/daemon_harness/program.h"
#include "testing/fleet_sim/node.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace daemon_e2e {

// What the walk sends, so that its test can look for it.
struct DemoJob {
    static constexpr uint32_t orderId = 1001;
    static constexpr uint32_t textId = 2001;
    static constexpr const char* answer = "Will do, I am there at 10:30";
};

struct DemoRun {
    // How qrvd ended after SIGTERM.
    daemon_harness::ExitStatus status;
    // The simulated server's decoded messages from qrvd, in order.
    std::vector<fleetsim::Message> serverReceived;
    // The message-queue file qrvd left; nullopt when it wrote none.
    std::optional<std::vector<uint8_t>> messageQueue;
};

// Writes the walk to out. Throws std::runtime_error when the daemon does not
// answer a step as it should.
DemoRun walkTheJob(const daemon_harness::Program& qrvd, std::ostream& out);

} // namespace daemon_e2e
