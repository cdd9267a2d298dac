#pragma once
// What the library's tests share: a private runtime folder per test, a
// connected pair inside one process, and peers run in a child process.

#include "libqrmp/qrmp.h"
#include "testing/local_peers/library_handles.h"
#include "testing/local_peers/scoped_runtime_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace qrmp_test {

using local_peers::check;
using local_peers::ConnectionHandle;
using local_peers::descriptorOf;
using local_peers::MessageHandle;
using local_peers::ServerHandle;

class LibraryTest : public ::testing::Test {
protected:
    local_peers::ScopedRuntimeDir runtimeDir;
};

// A server listening under a name, one client connected to it and the
// server's end of that connection.
struct Link {
    ServerHandle server;
    ConnectionHandle client;
    ConnectionHandle accepted;
};

inline ServerHandle listeningServer(const char* name, int timeoutUs = local_peers::libraryTimeoutUs)
{
    QRMPServer* server = nullptr;
    check(QRMPServerCreate(&server, timeoutUs, 1, 1), "QRMPServerCreate");
    ServerHandle handle(server);
    check(QRMPServerListen(server, name), "QRMPServerListen");
    return handle;
}

inline ConnectionHandle connectedClient(const char* name, int timeoutUs = local_peers::libraryTimeoutUs)
{
    QRMPConnection* connection = nullptr;
    check(QRMPConnectionCreate(&connection, timeoutUs, 1, 2), "QRMPConnectionCreate");
    ConnectionHandle handle(connection);
    check(QRMPConnectionConnectTimeout(connection, name, local_peers::libraryTimeoutUs), "QRMPConnectionConnectTimeout");
    return handle;
}

inline Link openLink(const char* name, int clientTimeoutUs = local_peers::libraryTimeoutUs)
{
    Link link;
    link.server = listeningServer(name);
    link.client = connectedClient(name, clientTimeoutUs);
    QRMPConnection* accepted = nullptr;
    check(QRMPServerAccept(link.server.get(), &accepted), "QRMPServerAccept");
    link.accepted.reset(accepted);
    return link;
}

inline bool readable(int descriptor, int timeoutMs = 0)
{
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

inline MessageHandle textMessage(const char* name, const char* text)
{
    MessageHandle message = local_peers::newMessage();
    check(QRMPSetFieldStr(message.get(), name, text), "QRMPSetFieldStr");
    return message;
}

// Reads one message and gives its text field.
inline std::string receiveText(QRMPConnection* connection, const char* name)
{
    QRMPMessage* raw = nullptr;
    check(QRMPConnectionReceiveBlocking(connection, &raw), "QRMPConnectionReceiveBlocking");
    MessageHandle message(raw);
    char text[256] = {};
    check(QRMPGetFieldStr(raw, name, text, sizeof text), "QRMPGetFieldStr");
    return text;
}

// A forked child process that runs body and leaves with its result, without
// running the parent's exit handlers or test framework.
class Child {
public:
    explicit Child(const std::function<int()>& body)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            int status = 99;
            try {
                status = body();
            } catch (...) {
            }
            ::_exit(status);
        }
    }
    ~Child()
    {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status, or 128 + the signal that ended the child.
    int wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Milliseconds a call took.
inline long long elapsedMs(const std::function<void()>& call)
{
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A pipe for a child to tell its parent it has got somewhere.
class Signal {
public:
    Signal() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Signal()
    {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    void raise() { (void)!::write(fds_[1], "x", 1); }
    bool await(int timeoutMs) { return readable(fds_[0], timeoutMs); }

private:
    int fds_[2] = {-1, -1};
};

// The body of a child process that opens something (a listening server, a
// connected client), tells the parent through ready, and holds it until the
// child is killed.
template <class Open>
std::function<int()> holdingUntilKilled(Open open, Signal& ready)
{
    return [open, &ready] {
        const auto held = open();
        ready.raise();
        ::pause();
        return 0;
    };
}

} // namespace qrmp_test
