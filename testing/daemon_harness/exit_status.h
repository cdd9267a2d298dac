#pragma once
// How a process ended: with an exit status, or killed by a signal.

#include <ostream>
#include <string>

namespace daemon_harness {

struct ExitStatus {
    enum class Kind { Exited, Killed };

    Kind kind = Kind::Exited;
    // The exit status, or the number of the signal that killed the process.
    int value = 0;

    static ExitStatus exited(int status) { return {Kind::Exited, status}; }
    static ExitStatus killed(int signal) { return {Kind::Killed, signal}; }
    // From the status word of waitpid.
    static ExitStatus fromWaitStatus(int waitStatus);

    bool operator==(const ExitStatus& other) const { return kind == other.kind && value == other.value; }
    bool operator!=(const ExitStatus& other) const { return !(*this == other); }
    // "exited with 1", "killed by signal 9".
    std::string describe() const;
};

inline std::ostream& operator<<(std::ostream& out, const ExitStatus& status)
{
    return out << status.describe();
}

} // namespace daemon_harness
