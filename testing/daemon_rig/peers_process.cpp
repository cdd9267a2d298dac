#include "testing/daemon_rig/peers_process.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <iostream>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace daemon_e2e {

namespace {

constexpr char loginSeen = 'L';

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

// The rig never starts a daemon of its own: the program is not run.
PeersProcess::PeersProcess() : rig_(daemon_harness::Program{"/bin/false", {}})
{
    int up[2];
    int down[2];
    check(::pipe(up) == 0 && ::pipe(down) == 0, "pipe");
    child_ = ::fork();
    check(child_ >= 0, "fork");
    if (child_ == 0) {
        ::close(up[0]);
        ::close(down[1]);
        runChild(up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
}

PeersProcess::~PeersProcess()
{
    // Linked and idle, the child ends once it sees its pipe closed; before
    // the login it may sit in a step for long, and nothing it holds needs an
    // orderly end, so it is not waited for.
    ::close(toChild_);
    if (!loggedIn_)
        ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    ::close(fromChild_);
}

bool PeersProcess::loggedIn()
{
    if (loggedIn_)
        return true;
    pollfd ready{fromChild_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0)
        return false;
    char seen = 0;
    if (::read(fromChild_, &seen, 1) != 1 || seen != loginSeen)
        throw std::runtime_error("the simulated peers gave up before the login");
    loggedIn_ = true;
    return true;
}

void PeersProcess::runChild(int toParent, int fromParent)
{
    // Only the peers run here: no destructor of the parent's objects, no
    // exit handler, no output of the parent's test or benchmark framework.
    int status = 0;
    try {
        rig_.startUp();
        check(::write(toParent, &loginSeen, 1) == 1, "write");
        pollfd stop{fromParent, POLLIN, 0};
        while (::poll(&stop, 1, 0) == 0)
            rig_.pumpAll(std::chrono::milliseconds(100));
    } catch (const std::exception& failure) {
        std::cerr << "simulated peers: " << failure.what() << std::endl;
        status = 1;
    }
    ::_exit(status);
}

} // namespace daemon_e2e
