/*
 * Starts one run of the daemon as a forked child and tracks every process that run leads to. The
 * constructor prepares everything first: the launch words, an environment whose harness entries
 * replace any of the same name, and the standard descriptors. After fork the child only resets
 * signals, rearranges descriptors and execs. The parent learns the child's end through reap. Other
 * processes of the run, such as a detached daemon named in the lock file, are known only by the
 * run marker they carry, both for signals and for the final kill.
 */
#include "testing/daemon_harness/daemon_process.h"

#include "testing/daemon_harness/launch_command.h"
#include "testing/daemon_harness/polling.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <set>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace daemon_harness {

namespace {

using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Closes the descriptors it holds when it goes.
class Descriptors {
public:
    ~Descriptors()
    {
        for (int descriptor : list_)
            ::close(descriptor);
    }
    int open(const std::string& path, int flags)
    {
        // O_CLOEXEC closes these at exec; only the copies dup2 makes on 0, 1 and 2, which lack the
        // flag, reach the program.
        const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (descriptor == -1)
            fail("cannot open " + path);
        list_.push_back(descriptor);
        return descriptor;
    }

private:
    std::vector<int> list_;
};

// This process's environment with the given entries in place of any of the
// same names.
std::vector<std::string> childEnvironment(const std::vector<std::string>& entries)
{
    // Each name keeps its '=', so "QRMP=" cannot match "QRMP_RUNTIME_DIR="; an entry without '='
    // gives the empty name, since npos + 1 wraps to 0.
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
    std::set<std::string> replaced;
    for (const std::string& entry : entries)
        replaced.insert(nameOf(entry));
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (replaced.count(nameOf(*entry)) == 0)
            result.push_back(*entry);
    }
    result.insert(result.end(), entries.begin(), entries.end());
    return result;
}

// The pointers point into words, which must outlive the exec; the trailing null ends the list for
// execve.
std::vector<char*> pointersTo(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A leading decimal number ended by a newline; 0 for anything else.
pid_t pidLine(const std::string& text)
{
    const size_t end = text.find('\n');
    // Rejects an empty number, a missing newline and more than 10 digits; "4294967295\n" still
    // passes here and is turned away by the range check below.
    if (end == 0 || end == std::string::npos || end > 10)
        return 0;
    unsigned long value = 0;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    return value > 0x7fffffffUL ? 0 : static_cast<pid_t>(value);
}

// Only async-signal-safe calls between fork and exec: the test program may
// hold locks that no thread of the child would ever release.
[[noreturn]] void becomeChild(pid_t parent, const char* folder, int input, int output, int error, char** argv,
                              char** envp)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Handlers are reset by exec but ignored signals stay ignored, so this sets each signal's
    // starting state; SIGKILL and SIGSTOP refuse the change.
    for (int number = 1; number < NSIG; ++number)
        ::signal(number, number == SIGUSR1 ? SIG_IGN : SIG_DFL);
    // A test program killed by its runner must not leave the daemon behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect would never send the death signal; the changed
    // parent pid shows it.
    if (::getppid() != parent)
        ::_exit(127);
    if (::dup2(input, 0) == -1 || ::dup2(output, 1) == -1 || ::dup2(error, 2) == -1 || ::chdir(folder) != 0)
        ::_exit(127);
    // Sockets and files of the test itself stay out of the daemon.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(argv[0], argv, envp);
    const char message[] = "cannot start unshare\n";
    [[maybe_unused]] const ssize_t ignored = ::write(2, message, sizeof message - 1);
    ::_exit(127);
}

} // namespace

DaemonProcess::DaemonProcess(WorkFolder& folder, const Program& program, const DeviceIdFile& id,
                             const std::vector<std::string>& arguments)
    : folder_(folder), run_(folder.file(folder.newRunName())), marker_(run_), stdoutPath_(run_ + ".stdout"),
      stderrPath_(run_ + ".stderr")
{
    // Only a Content id gets its bytes written; launchCommand receives the path and kind either
    // way.
    const std::string idSource = run_ + ".device-id";
    if (id.kind == DeviceIdFile::Kind::Content)
        writeFileBytes(idSource, id.content);

    std::vector<std::string> daemonArguments{"--db", folder.database(), "--mq", folder.messageQueue()};
    daemonArguments.insert(daemonArguments.end(), arguments.begin(), arguments.end());
    commandLine_ = program.emulator;
    commandLine_.push_back(program.path);
    commandLine_.insert(commandLine_.end(), daemonArguments.begin(), daemonArguments.end());
    std::vector<std::string> argv =
        launchCommand(findUnshare(), ::geteuid() == 0, id.kind, idSource, program, daemonArguments);
    std::vector<std::string> envp = childEnvironment({"QRMP_RUNTIME_DIR=" + folder.runtimeDir(),
                                                      std::string(clockFileVariable) + "=" + folder.clock().path(),
                                                      marker_.entry()});
    // Built before fork so the child allocates nothing.
    std::vector<char*> argvPointers = pointersTo(argv);
    std::vector<char*> envpPointers = pointersTo(envp);

    // Closes the parent's copies on return or throw; the child keeps its own through fork and
    // never returns here.
    Descriptors descriptors;
    const int input = descriptors.open("/dev/null", O_RDONLY);
    const int output = descriptors.open(stdoutPath_, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND);
    const int error = descriptors.open(stderrPath_, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND);

    const pid_t parent = ::getpid();
    child_ = ::fork();
    if (child_ == -1)
        fail("cannot fork");
    if (child_ == 0)
        becomeChild(parent, folder.path().c_str(), input, output, error, argvPointers.data(), envpPointers.data());
}

DaemonProcess::~DaemonProcess()
{
    killEverything();
}

void DaemonProcess::signal(int number) const
{
    const pid_t target = daemonPid();
    // The child has ended once reaped; any other target once it no longer carries the marker,
    // which also turns away a reused pid.
    if (target == child_ ? childStatus_.has_value() : !marker_.isCarriedBy(target))
        throw std::logic_error("the daemon has already ended");
    if (::kill(target, number) != 0)
        fail("cannot send signal " + std::to_string(number));
}

void DaemonProcess::advanceClock(uint64_t ms)
{
    // The count is written before the signal, so the woken daemon reads the new value.
    folder_.clock().advance(ms);
    signal(SIGUSR1);
}

uint32_t DaemonProcess::wallClockSeconds() const
{
    const auto now = std::chrono::system_clock::now() + std::chrono::milliseconds(folder_.clock().offsetMs());
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

bool DaemonProcess::reap(int options)
{
    if (childStatus_)
        return true;
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(child_, &status, options);
    while (result == -1 && errno == EINTR);
    if (result == -1)
        fail("cannot wait for the daemon");
    if (result == 0)
        return false;
    childStatus_ = ExitStatus::fromWaitStatus(status);
    return true;
}

std::optional<ExitStatus> DaemonProcess::waitForExit(std::chrono::milliseconds timeout)
{
    // The poll's result is dropped; childStatus_ alone tells whether the child ended in time.
    waitUntil([this] { return reap(WNOHANG); }, timeout);
    return childStatus_;
}

ExitStatus DaemonProcess::stop(std::chrono::milliseconds grace)
{
    if (!childStatus_) {
        ::kill(child_, SIGTERM);
        if (!waitForExit(grace)) {
            ::kill(child_, SIGKILL);
            // A blocking wait, since SIGKILL cannot be caught or ignored.
            reap(0);
        }
    }
    return *childStatus_;
}

pid_t DaemonProcess::findDetached(std::chrono::milliseconds timeout)
{
    return findDetached(timeout, folder_.lockFile());
}

pid_t DaemonProcess::findDetached(std::chrono::milliseconds timeout, const std::string& lockFile)
{
    const bool found = waitUntil(
        [&] {
            // Read afresh on each poll, as the pid may not be written yet; content pidLine rejects
            // gives 0.
            const pid_t pid = pidLine(readFileText(lockFile));
            // Passes over the child's own pid and any pid without this run's marker, such as one
            // left by an earlier start.
            if (pid == child_ || !marker_.isCarriedBy(pid))
                return false;
            detached_ = pid;
            return true;
        },
        timeout);
    if (!found)
        throw std::runtime_error("no detached daemon named in " + lockFile);
    return detached_;
}

bool DaemonProcess::waitForDetachedExit(std::chrono::milliseconds timeout)
{
    if (detached_ == 0)
        throw std::logic_error("no detached daemon found yet");
    return waitUntil([this] { return !marker_.isCarriedBy(detached_); }, timeout);
}

void DaemonProcess::killEverything()
{
    // The child goes first; the loop below then catches whatever it or a detached daemon started.
    if (!childStatus_)
        ::kill(child_, SIGKILL);
    // A process may be forking while it is killed; look until none is left.
    waitUntil(
        [this] {
            const std::vector<pid_t> left = marker_.carriers();
            for (pid_t pid : left)
                ::kill(pid, SIGKILL);
            return left.empty();
        },
        10s);
    try {
        // Returns at once when the status is stored, else blocks until the killed child is reaped;
        // a failing waitpid is swallowed so the destructor does not throw.
        reap(0);
    } catch (const std::system_error&) {
        // Nothing left to reap.
    }
}

} // namespace daemon_harness
