/*
 * Reads one process's memory, CPU-time, context-switch and write figures from its Linux /proc text
 * files into a ProcessStats, and finds a process by command name among a pid's descendants.
 * readStats parses each key from a "\n"-prefixed copy of a file through statusField, and any
 * unreadable file makes readAll throw.
 */
#include "bench/process/process_stats.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench_process {

namespace {

std::string procPath(pid_t pid, const char* file)
{
    return "/proc/" + std::to_string(pid) + "/" + file;
}

// The number after "name:" in /proc/<pid>/status.
uint64_t statusField(const std::string& status, const std::string& name)
{
    // The leading newline anchors the match at a line start, so "voluntary_ctxt_switches" cannot
    // match inside "nonvoluntary_ctxt_switches"; a missing key yields 0.
    const size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos)
        return 0;
    // The offset skips the newline and colon; stoull skips the tabs and stops before " kB".
    return std::stoull(status.substr(at + name.size() + 2));
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ProcessStats readStats(pid_t pid)
{
    // The prepended newline lets a key on the file's first line match too.
    const std::string status = "\n" + readAll(procPath(pid, "status"));
    ProcessStats stats;
    stats.rssKiB = statusField(status, "VmRSS");
    stats.peakRssKiB = statusField(status, "VmHWM");
    stats.voluntarySwitches = statusField(status, "voluntary_ctxt_switches");
    // schedstat's first field is the time on a CPU in ns; utime+stime of
    // /proc/<pid>/stat count in clock ticks, too coarse for an idle daemon.
    std::istringstream(readAll(procPath(pid, "schedstat"))) >> stats.cpuNs;
    const std::string io = "\n" + readAll(procPath(pid, "io"));
    stats.writeCalls = statusField(io, "syscw");
    stats.writtenBytes = statusField(io, "wchar");
    return stats;
}

pid_t findByCommand(pid_t pid, const std::string& command)
{
    pid_t current = pid;
    // Descends at most four levels, following only the first child listed at each step.
    for (int depth = 0; depth < 4; ++depth) {
        std::string comm = readAll(procPath(current, "comm"));
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm == command)
            return current;
        pid_t child = 0;
        std::istringstream(readAll("/proc/" + std::to_string(current) + "/task/" + std::to_string(current) +
                                   "/children")) >>
            child;
        if (child <= 0)
            break;
        current = child;
    }
    // With no match within that depth, the starting pid comes back unchanged.
    return pid;
}

} // namespace bench_process
