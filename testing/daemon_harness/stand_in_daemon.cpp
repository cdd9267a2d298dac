// Takes the daemon's place in the harness's own tests: it reports what it
// was started with and does what its options say, the way the daemon would
// meet the same situations.
//
// Reports, one line each on standard output: "arg <n>: <word>" for every
// argument, "env <name>=<value>" for the variables the harness sets, "cwd
// <folder>", and how reading the device identifier went ("id <n> bytes",
// "id open failed: <text>", "id read failed: <text>").
// Options, each a word of its own with its value as the next word:
//   --db <file>       the identifier's bytes are written to this file
//   --mq <file>       the bytes 00 80 ff are written to this file
//   --stderr <text>   written to standard error as it is
//   --exit <status>   ends here with that status
//   --detach          daemon(0, 1), as the daemon does
//   --lockfile <file> its pid as "<pid>\n" is written at the start of it
//   --ignore-term     SIGTERM is ignored
// Unless told to exit it prints "ready" and waits for signals: SIGUSR1
// prints "clock <ms>", the offset that the test clock adds to its monotonic
// clock; SIGTERM prints "terminating" and ends with status 0.

#include "runtime/clock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void writeAll(int descriptor, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written <= 0)
            std::exit(100);
        done += static_cast<size_t>(written);
    }
}

void say(const std::string& line)
{
    writeAll(1, line + "\n");
}

void writeFile(const char* path, const std::string& bytes, int flags)
{
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | flags, 0604);
    if (descriptor == -1)
        std::exit(101);
    writeAll(descriptor, bytes);
    ::close(descriptor);
}

// Read as the daemon reads it: one read of at most 63 bytes.
std::string readDeviceId()
{
    const int descriptor = ::open("/mnt/flash/sysfile/id", O_RDONLY);
    if (descriptor == -1) {
        say(std::string("id open failed: ") + std::strerror(errno));
        return {};
    }
    char buffer[63];
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    const int error = errno;
    ::close(descriptor);
    if (got < 0) {
        say(std::string("id read failed: ") + std::strerror(error));
        return {};
    }
    say("id " + std::to_string(got) + " bytes");
    return std::string(buffer, static_cast<size_t>(got));
}

uint64_t rawMonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

void noteSignal(int) {}

// A blocked signal is queued for sigwait even when ignored, so it has to
// leave the waited set and be unblocked as well.
void ignoreTerm(sigset_t& waited)
{
    ::signal(SIGTERM, SIG_IGN);
    sigdelset(&waited, SIGTERM);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &term, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // A catcher, as the daemon's event loop installs one: an ignored signal
    // would be thrown away before sigwait could see it.
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGUSR1);
    sigaddset(&waited, SIGTERM);
    sigprocmask(SIG_BLOCK, &waited, nullptr);

    for (int i = 1; i < argc; ++i)
        say("arg " + std::to_string(i) + ": " + argv[i]);
    for (const char* name : {"QRMP_RUNTIME_DIR", "QRVD_TEST_CLOCK_FILE"}) {
        const char* value = std::getenv(name);
        say(std::string("env ") + name + "=" + (value ? value : "(unset)"));
    }
    char folder[4096];
    say(std::string("cwd ") + (::getcwd(folder, sizeof folder) ? folder : "(unknown)"));
    const std::string id = readDeviceId();
    if (const char* clockFile = std::getenv("QRVD_TEST_CLOCK_FILE"))
        io::testclock::followOffsetFile(clockFile);

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--db")
            writeFile(value, id, O_TRUNC);
        else if (option == "--mq")
            writeFile(value, std::string("\x00\x80\xff", 3), O_TRUNC);
        else if (option == "--stderr")
            writeAll(2, value);
        else if (option == "--exit")
            return std::atoi(value);
        else if (option == "--detach" && ::daemon(0, 1) != 0)
            return 102;
        else if (option == "--lockfile")
            writeFile(value, std::to_string(::getpid()) + "\n", 0);
        else if (option == "--ignore-term")
            ignoreTerm(waited);
    }

    say("ready");
    for (;;) {
        int number = 0;
        if (sigwait(&waited, &number) != 0)
            return 103;
        if (number == SIGTERM) {
            say("terminating");
            return 0;
        }
        const uint64_t raw = rawMonotonicMs();
        say("clock " + std::to_string(io::monotonicMs() - raw));
    }
}
