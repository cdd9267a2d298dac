#include "bench/process/loopback.h"

#include "bench/process/process_stats.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench_process {

namespace {

using Clock = std::chrono::steady_clock;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("loopback baseline: ") + what);
}

// A listening socket on 127.0.0.1 with a port of the system's choice.
int listenLoopback(sockaddr_in& address)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    check(listener >= 0, "socket");
    // Zeroing leaves the port at 0, so bind picks a free port, and getsockname writes it back into
    // address for connectTo.
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    check(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    check(::listen(listener, 16) == 0, "listen");
    check(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
    return listener;
}

int connectTo(const sockaddr_in& address)
{
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    check(client >= 0, "socket");
    check(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "connect");
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return client;
}

Nanoseconds median(std::vector<Nanoseconds> samples)
{
    std::sort(samples.begin(), samples.end());
    // Returns the upper middle sample: with 2000 samples, index 1000 of the sorted list. rounds
    // must be at least 1.
    return samples[samples.size() / 2];
}

} // namespace

Nanoseconds loopbackRoundTrip(int rounds)
{
    sockaddr_in address;
    const int listener = listenLoopback(address);
    const int client = connectTo(address);
    // connect has already completed, so accept returns the connection that listen queued.
    const int server = ::accept(listener, nullptr, nullptr);
    check(server >= 0, "accept");
    const int one = 1;
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The echoing side runs on a thread of its own, as a peer process would.
    std::thread echo([server, rounds] {
        uint8_t byte = 0;
        // Echoes exactly rounds bytes and stops early if a read or write fails.
        for (int i = 0; i < rounds && ::read(server, &byte, 1) == 1; ++i)
            if (::write(server, &byte, 1) != 1)
                break;
    });
    std::vector<Nanoseconds> samples;
    uint8_t byte = 1;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        // Each sample spans the write and the read of its echo.
        check(::write(client, &byte, 1) == 1 && ::read(client, &byte, 1) == 1, "ping-pong");
        samples.push_back(Clock::now() - start);
    }
    // The join comes before the close calls, so the echo thread never uses a closed descriptor.
    echo.join();
    ::close(client);
    ::close(server);
    ::close(listener);
    return median(samples);
}

Nanoseconds loopbackConnect(int rounds)
{
    sockaddr_in address;
    const int listener = listenLoopback(address);
    std::vector<Nanoseconds> samples;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const int client = connectTo(address);
        const int server = ::accept(listener, nullptr, nullptr);
        // The sample covers connect and accept, not the closes.
        samples.push_back(Clock::now() - start);
        check(server >= 0, "accept");
        ::close(server);
        ::close(client);
    }
    ::close(listener);
    return median(samples);
}

IdleWaiter idleWaiter(std::chrono::milliseconds bound, std::chrono::milliseconds window)
{
    const pid_t child = ::fork();
    check(child >= 0, "fork");
    // The child waits in a loop forever until the parent kills it.
    if (child == 0) {
        for (;;) {
            // Splits bound in milliseconds into seconds and nanoseconds: 3000 ms gives {3, 0}, and
            // 1500 ms gives {1, 500000000}.
            timespec timeout{static_cast<time_t>(bound.count() / 1000), static_cast<long>(bound.count() % 1000) * 1000000L};
            ::pselect(0, nullptr, nullptr, nullptr, &timeout, nullptr);
        }
    }
    // The 100 ms pause lets the child reach its wait before the first reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ProcessStats before = readStats(child);
    std::this_thread::sleep_for(window);
    const ProcessStats after = readStats(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return IdleWaiter{after.cpuNs - before.cpuNs, after.voluntarySwitches - before.voluntarySwitches};
}

} // namespace bench_process
