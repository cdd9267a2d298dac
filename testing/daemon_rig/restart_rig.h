#pragma once
// The daemon started again and again on the same files, killed in between:
// the steps that the tests of what survives a kill share, on top of those of
// a single start.

#include "testing/daemon_rig/start_up_rig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace daemon_e2e {

class RestartRig : public StartUpRig {
public:
    // Sets QRVD_TEST_KILL_AT_RENAME for the daemons it starts; the
    // destructor unsets it.
    RestartRig(daemon_harness::Program program, const std::string& deviceId);
    ~RestartRig();

    StartUpRig& rig() { return *this; }
    const std::vector<PeerMessage>& uiReceived() { return navigationUi().received(); }

    // The first start: activated and logged in.
    void startActivated();
    // The daemon kills itself on entering the count-th rename from its next
    // save on: with 2, between the two files of one save, one renamed, the
    // other's temporary file complete beside the old file.
    void killAtRename(uint32_t count);
    // Waits for the daemon's end; whether it was that kill, inside a save.
    bool killedInsideASave();

private:
    std::string trigger() { return folder().path() + "/kill-at-rename"; }

    std::string deviceId_;
};

} // namespace daemon_e2e
