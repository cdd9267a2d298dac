// One pass of the event loop with the daemon's real handler set: the
// controller built in this process and logged in with the simulated peers,
// which run in a child process. Every pass is given a zero wait, against a
// bare pselect with a zero time-out on the descriptors that pass waited on.

#include "bench/figures.h"
#include "bench/wait_recorder.h"
#include "daemon/controller.h"
#include "testing/daemon_rig/device_namespace.h"
#include "testing/daemon_rig/peers_process.h"
#include "runtime/clock.h"
#include "runtime/event_handlers.h"
#include "runtime/event_loop.h"
#include "runtime/timer.h"

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Armed at 0 ms before each pass, so that the pass's wait has a time-out of
// zero: no pass sleeps, and a pass that finds no descriptor ready walks the
// timers as an idle daemon's pass at the loop's bound does.
class ZeroWait : public io::ATimerEventHandler {
public:
    ZeroWait() { io::EventLoop::instance().addTimerHandler(this); }
    ~ZeroWait() override { io::EventLoop::instance().removeTimerHandler(this); }
    void arm() { timer_.start(0); }
    io::Timer& timer() override { return timer_; }
    void onTimeout() override {}

private:
    io::Timer timer_;
};

// The daemon logged in and idle, in this process.
class InProcessDaemon {
public:
    InProcessDaemon()
    {
        daemon_e2e::enterDeviceNamespace("QRV-BENCH-1");
        peers_ = std::make_unique<daemon_e2e::PeersProcess>();
        controller_ = std::make_unique<application::Controller>(
            peers_->folder().database(), peers_->folder().messageQueue(), daemon_e2e::StartUpRig::uiName,
            daemon_e2e::StartUpRig::modemName);
        io::EventLoop& loop = io::EventLoop::instance();
        // What the loop's run does first; the passes are then driven here.
        controller_->onLoopStart();
        const auto deadline = Clock::now() + daemon_e2e::stepTimeout;
        while (!peers_->loggedIn()) {
            if (Clock::now() > deadline)
                throw std::runtime_error("the in-process daemon did not log in");
            loop.iterate();
        }
        // The save that the start-up left due is taken now (the clock skips
        // its delay), not inside a measured pass, and the peers have time to
        // answer what the daemon still sent.
        io::testclock::advance(pastSaveDelayMs);
        const auto settled = Clock::now() + settleTime;
        while (Clock::now() < settled)
            pass();
        recordNextWait();
        pass();
        if (!recordedWait(wait_))
            throw std::runtime_error("the in-process daemon's pass did not wait");
    }

    ~InProcessDaemon()
    {
        // What the loop's run does last: the links close, the data are saved.
        controller_->onLoopStop();
        controller_.reset();
        peers_.reset();
    }

    void pass()
    {
        zeroWait_.arm();
        io::EventLoop::instance().iterate();
    }

    const RecordedWait& wait() const { return wait_; }

private:
    // Longer than the controller's delay between a change and its save.
    static constexpr uint64_t pastSaveDelayMs = 11000;
    static constexpr std::chrono::milliseconds settleTime{300};

    std::unique_ptr<daemon_e2e::PeersProcess> peers_;
    std::unique_ptr<application::Controller> controller_;
    ZeroWait zeroWait_;
    RecordedWait wait_;
};

std::unique_ptr<InProcessDaemon>& daemon()
{
    static std::unique_ptr<InProcessDaemon> running;
    return running;
}

// Built on first use; when that fails, both figures report why.
InProcessDaemon* startedDaemon(benchmark::State& state)
{
    static std::string failure;
    if (!daemon() && failure.empty()) {
        try {
            daemon() = std::make_unique<InProcessDaemon>();
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    if (!daemon())
        state.SkipWithError(failure.c_str());
    return daemon().get();
}

void measurePass(benchmark::State& state)
{
    InProcessDaemon* running = startedDaemon(state);
    if (!running)
        return;
    for (auto _ : state)
        running->pass();
}

// The same descriptor sets and signal mask, copied afresh for each wait as
// the loop rebuilds them for each pass.
void measureBarePselect(benchmark::State& state)
{
    const InProcessDaemon* running = startedDaemon(state);
    if (!running)
        return;
    const RecordedWait& recorded = running->wait();
    for (auto _ : state) {
        RecordedWait wait = recorded;
        const timespec zero{0, 0};
        benchmark::DoNotOptimize(
            __real_pselect(wait.highest, &wait.read, &wait.write, &wait.exceptional, &zero, &wait.mask));
    }
}

} // namespace

void addEventLoopFigures()
{
    addFigure("event-loop pass, real handler set", measurePass, "bare pselect, zero time-out, same descriptors",
              measureBarePselect,
              "before the same wait: 4 I/O handlers' masks into 3 descriptor sets, 14 timers polled and walked "
              "(13 of the daemon, 1 zero-wait), 2 loop-hook walks, the signal mask built");
}

void stopInProcessDaemon()
{
    daemon().reset();
}

} // namespace bench
