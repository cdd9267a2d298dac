#pragma once
// The daemon's three simulated peers in a child process of their own, so
// that the daemon can run in this process and wait in its own event loop
// while they answer. The child takes them through the start-up up to the
// login and then keeps them linked and idle until the object goes.

#include "testing/daemon_rig/start_up_rig.h"
#include "runtime/non_copyable.h"

#include <chrono>
#include <sys/types.h>

namespace daemon_e2e {

class PeersProcess : public NonCopyable {
public:
    // Sets up the work folder (and with it the message-passing runtime
    // folder of this process), then starts the child. Throws
    // std::system_error when it cannot.
    PeersProcess();
    // Stops the child and reaps it.
    ~PeersProcess();

    daemon_harness::WorkFolder& folder() { return rig_.folder(); }
    // Whether the server has had the login; throws std::runtime_error when
    // the child has given up (its reason is on standard error).
    bool loggedIn();

private:
    [[noreturn]] void runChild(int toParent, int fromParent);

    StartUpRig rig_;
    pid_t child_ = -1;
    int fromChild_ = -1;
    int toChild_ = -1;
    bool loggedIn_ = false;
};

} // namespace daemon_e2e
