#pragma once
// The daemon started again and again on the same files, killed in between:
// the steps that the tests of what survives a kill share.

#include "testing/daemon_rig/start_up_rig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace daemon_e2e {

class RestartRig {
public:
    // Sets QRVD_TEST_KILL_AT_RENAME for the daemons it starts; the
    // destructor unsets it.
    RestartRig(daemon_harness::Program program, const std::string& deviceId);
    ~RestartRig();

    StartUpRig& rig() { return rig_; }
    const std::vector<PeerMessage>& uiReceived() { return rig_.navigationUi().received(); }

    // The first start: activated and logged in.
    void startActivated();
    // Started on the files with the UI linked and the server link down; what
    // the UI was shown, the whole inbox included, up to the answer of a
    // request.
    // Steps that fail throw std::runtime_error, as those of StartUpRig do.
    std::vector<PeerMessage> restartOffline();
    // The modem's data connection comes up and the daemon logs in again.
    void bringLinkUp();
    // The server sends the message acknowledged, under a new reference; the
    // reference.
    uint32_t serverSends(fleetsim::Message message);
    // The server's echo request is answered; everything sent before it has
    // been handled.
    void settle();
    // Sends the driver's action under a new action id; the id.
    uint32_t sendAction(PeerMessage action);
    // Sends the driver's action and waits for its acknowledgement; its
    // "Error". Throws std::runtime_error when none comes.
    int64_t perform(PeerMessage action);
    void killNow();
    // The daemon kills itself on entering the count-th rename from its next
    // save on: with 2, between the two files of one save, one renamed, the
    // other's temporary file complete beside the old file.
    void killAtRename(uint32_t count);
    // Waits for the daemon's end; whether it was that kill, inside a save.
    bool killedInsideASave();
    // Waits for the daemon to end by itself; how it ended.
    daemon_harness::ExitStatus awaitExit();

private:
    std::string trigger() { return rig_.folder().path() + "/kill-at-rename"; }

    std::string deviceId_;
    StartUpRig rig_;
    uint32_t reference_ = 1; // the rig's activation took 1
    uint32_t actionId_ = 100;
};

} // namespace daemon_e2e
