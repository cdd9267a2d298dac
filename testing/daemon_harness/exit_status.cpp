/*
 * Turns a waitpid status word into an ExitStatus and renders it as text for test messages.
 */
#include "testing/daemon_harness/exit_status.h"

#include <sys/wait.h>

namespace daemon_harness {

ExitStatus ExitStatus::fromWaitStatus(int waitStatus)
{
    // A signal death is checked first; any other word is read as an exit, so 0x0100 gives "exited
    // with 1".
    if (WIFSIGNALED(waitStatus))
        return killed(WTERMSIG(waitStatus));
    return exited(WEXITSTATUS(waitStatus));
}

std::string ExitStatus::describe() const
{
    return kind == Kind::Exited ? "exited with " + std::to_string(value)
                                : "killed by signal " + std::to_string(value);
}

} // namespace daemon_harness
