#pragma once
// One start of the daemon binary as a process of its own, for end-to-end
// tests. The process runs in a mount namespace of its own with the test's
// device identifier file, in the work folder, with standard input from
// /dev/null and standard output and error captured in the work folder. It
// gets the work folder's message-passing runtime folder and clock-offset
// file through the environment. Whatever the start leads to, also a
// detached daemon, is killed when the object goes.

#include "runtime/non_copyable.h"
#include "testing/daemon_harness/device_id_file.h"
#include "testing/daemon_harness/exit_status.h"
#include "testing/daemon_harness/program.h"
#include "testing/daemon_harness/run_marker.h"
#include "testing/daemon_harness/work_folder.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace daemon_harness {

// Names the file whose count the daemon adds to its clocks.
constexpr const char* clockFileVariable = "QRVD_TEST_CLOCK_FILE";

class DaemonProcess : public NonCopyable {
public:
    // Starts program with "--db <database> --mq <message queue>" of folder
    // followed by arguments. SIGUSR1 starts out ignored, so that an
    // advanceClock before the daemon has set up its signals cannot kill it.
    // folder must outlive the object. Throws std::system_error when the
    // process cannot be started.
    DaemonProcess(WorkFolder& folder, const Program& program, const DeviceIdFile& id,
                  const std::vector<std::string>& arguments);
    // Kills every process of this start that still runs and reaps the first.
    ~DaemonProcess();

    // The first process, the harness's child.
    pid_t pid() const { return child_; }
    // The detached daemon once findDetached has found it, else the child.
    pid_t daemonPid() const { return detached_ ? detached_ : child_; }

    // The words the program is started with inside its namespace: the
    // emulator's, its path and its arguments, "--db" and "--mq" first.
    const std::vector<std::string>& commandLine() const { return commandLine_; }

    const std::string& stdoutPath() const { return stdoutPath_; }
    const std::string& stderrPath() const { return stderrPath_; }
    std::string stdoutText() const { return readFileText(stdoutPath_); }
    std::string stderrText() const { return readFileText(stderrPath_); }

    // Sends signal to daemonPid(). Throws std::logic_error when that process
    // has already ended, rather than hit a process that reuses its pid.
    void signal(int number) const;
    // Moves the daemon's clocks forward by ms and sends it SIGUSR1, which
    // ends its current wait so that it looks at its timers at once.
    void advanceClock(uint64_t ms);
    // The daemon's wall clock in whole seconds since 1970: this process's,
    // moved on by every advanceClock so far. Times the daemon compares with
    // its own (the UI's GPS fixes) are stamped with it.
    uint32_t wallClockSeconds() const;

    // The child's end; std::nullopt when it still runs after timeout.
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);
    // SIGTERM to the child, then SIGKILL when it has not ended within grace.
    ExitStatus stop(std::chrono::milliseconds grace);

    // The detached daemon: waits until the lock file holds "<pid>\n" of a
    // process of this start other than the child, and returns that pid.
    // Older content, left by an earlier start, is passed over. Throws
    // std::runtime_error when none appears within timeout.
    pid_t findDetached(std::chrono::milliseconds timeout);
    pid_t findDetached(std::chrono::milliseconds timeout, const std::string& lockFile);
    // Whether the detached daemon ended within timeout. It is not the
    // harness's child, so only its disappearance can be seen, not its status.
    bool waitForDetachedExit(std::chrono::milliseconds timeout);

private:
    bool reap(int options);
    void killEverything();

    WorkFolder& folder_;
    // Where the files of this start go: <run>.stdout, <run>.stderr, ...
    std::string run_;
    RunMarker marker_;
    std::string stdoutPath_;
    std::string stderrPath_;
    std::vector<std::string> commandLine_;
    pid_t child_ = -1;
    std::optional<ExitStatus> childStatus_;
    pid_t detached_ = 0;
};

} // namespace daemon_harness
