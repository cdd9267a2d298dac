// Walks the real daemon among simulated peers through its start-up and a job:
// an order worked from its arrival to its completion and a text message read
// and answered, every message on every link shown as one line; then, once it
// has read the server's acknowledgement of everything it sent, stops it with
// SIGTERM and shows what it saved.
//
// Usage: qrvd_demo <path of qrvd>

#include "daemon/e2e/demo_walk.h"

#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: qrvd_demo <path of qrvd>\n";
        return 2;
    }
    try {
        const daemon_e2e::DemoRun run =
            daemon_e2e::walkTheJob(daemon_harness::Program{std::filesystem::absolute(argv[1]).string(), {}}, std::cout);
        return run.status == daemon_harness::ExitStatus::exited(0) ? 0 : 1;
    } catch (const std::exception& failure) {
        std::cout.flush();
        std::cerr << "demo failed: " << failure.what() << "\n";
        return 1;
    }
}
