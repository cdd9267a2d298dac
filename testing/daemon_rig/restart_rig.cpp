/*
 * Starts the daemon again and again on one work folder. The constructor points
 * QRVD_TEST_KILL_AT_RENAME at a trigger file in the folder, killAtRename writes a rename count
 * into that file, and killedInsideASave tells a SIGKILL during a save from other ends.
 */
#include "testing/daemon_rig/restart_rig.h"

#include <csignal>
#include <cstdlib>
#include <utility>

namespace daemon_e2e {

RestartRig::RestartRig(daemon_harness::Program program, const std::string& deviceId)
    : StartUpRig(std::move(program)), deviceId_(deviceId)
{
    ::setenv("QRVD_TEST_KILL_AT_RENAME", trigger().c_str(), 1);
}

RestartRig::~RestartRig()
{
    ::unsetenv("QRVD_TEST_KILL_AT_RENAME");
}

void RestartRig::startActivated()
{
    start(deviceId_);
    startUp();
}

void RestartRig::killAtRename(uint32_t count)
{
    daemon_harness::writeFileBytes(trigger(), std::to_string(count));
}

bool RestartRig::killedInsideASave()
{
    using daemon_harness::isRegularFile;
    const daemon_harness::WorkFolder& folder = this->folder();
    // A missing trigger file together with a leftover .tmp of either file is taken as the kill
    // having fallen inside a save.
    return awaitExit() == daemon_harness::ExitStatus::killed(SIGKILL) && !isRegularFile(trigger()) &&
           (isRegularFile(folder.database() + ".tmp") || isRegularFile(folder.messageQueue() + ".tmp"));
}

} // namespace daemon_e2e
