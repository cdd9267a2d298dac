/*
 * Exercises the process-wide io::EventLoop through recording handlers: each handler appends
 * "name.event" to a shared log and may run an action set for that event, and each test compares
 * the log of a pass or a run with the expected order. The fixture owns every handler it creates,
 * adds it to the loop and queues a removal that TearDown replays, so no handler outlives its test
 * in the shared instance. Pipes and a loopback TCP connection supply ready descriptors. raise and
 * countSignal supply signals. The test clock and real waits check timer deadlines.
 */
#include "runtime/event_loop.h"

#include "runtime/clock.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Names every callback it receives in a shared log, then runs the action
// set for that callback, if any.
class Recorder {
public:
    Recorder(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    // Actions are keyed by event name, such as "read" or "signal10"; record runs the matching one
    // after logging, so an action that throws or removes handlers still leaves its own call in the
    // log.
    std::map<std::string, std::function<void()>> on;

protected:
    void record(const std::string& event)
    {
        log_.push_back(name_ + "." + event);
        auto action = on.find(event);
        if (action != on.end())
            action->second();
    }

private:
    std::string name_;
    // A reference: the log must outlive the recorder, which holds in the fixture because owned_ is
    // declared after log and so is destroyed first.
    Log& log_;
};

class LoopRecorder : public io::ALoopEventHandler, public Recorder {
public:
    using Recorder::Recorder;
    void onLoopStart() override { record("start"); }
    void onLoopStop() override { record("stop"); }
    void onAfterWait() override { record("wait"); }
    void onAfterDispatch() override { record("dispatch"); }
    void onRemoved() override { record("removed"); }
};

class SignalRecorder : public io::ASignalEventHandler, public Recorder {
public:
    using Recorder::Recorder;
    // Logs the signal number, so on Linux SIGTERM shows as signal15 and SIGUSR1 as signal10.
    void onSignal(int signal) override { record("signal" + std::to_string(signal)); }
    void onRemoved() override { record("removed"); }
};

class TimerRecorder : public io::ATimerEventHandler, public Recorder {
public:
    using Recorder::Recorder;
    // The handler owns its timer; tests start it through this accessor.
    io::Timer& timer() override { return timer_; }
    void onTimeout() override { record("timeout"); }
    void onRemoved() override { record("removed"); }

private:
    io::Timer timer_;
};

// Watches a descriptor it does not own.
class BorrowedChannel : public io::AChannel {
public:
    explicit BorrowedChannel(int descriptor) : descriptor_(descriptor) {}
    // Forgets the descriptor without closing it, because the Pipe or socket in the test closes it;
    // returns -1 when it was already forgotten and 0 otherwise, and clears selected.
    int close() override
    {
        selected = false;
        const int result = descriptor_ == -1 ? -1 : 0;
        descriptor_ = -1;
        return result;
    }
    int descriptor() const override { return descriptor_; }

private:
    int descriptor_;
};

class IORecorder : public io::AIOEventHandler, public Recorder {
public:
    IORecorder(std::string name, Log& log, int descriptor, int mask)
        : Recorder(std::move(name), log), channel_(descriptor), mask(mask)
    {
    }
    io::AChannel* channel() override { return &channel_; }
    int interestMask() override { return mask; }
    void onReadable() override { record("read"); }
    void onWritable() override { record("write"); }
    void onExceptional() override { record("exceptional"); }
    void onRemoved() override { record("removed"); }

    // Public so a test can set selected by hand.
    BorrowedChannel channel_;
    // Public so a test can change the interest between passes, as the ordering test does.
    int mask;
};

struct Pipe {
    Pipe()
    {
        int ends[2];
        // Non-blocking, so drain can read until the pipe is empty without hanging.
        if (pipe2(ends, O_NONBLOCK) != 0)
            throw std::runtime_error("pipe");
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    ~Pipe()
    {
        ::close(readEnd);
        ::close(writeEnd);
    }
    // One byte keeps the read end readable until it is drained.
    void fill() { ASSERT_EQ(::write(writeEnd, "x", 1), 1); }
    void drain()
    {
        char bytes[64];
        // Stops once read returns -1 with EAGAIN on the empty non-blocking pipe, or 0 at end of
        // file.
        while (::read(readEnd, bytes, sizeof bytes) > 0) {
        }
    }
    int readEnd;
    int writeEnd;
};

constexpr int readable = io::AIOEventHandler::readInterest;
constexpr int writable = io::AIOEventHandler::writeInterest;
constexpr int exceptional = io::AIOEventHandler::exceptionalInterest;

// These overloads let add and the queued removal pick the loop method that matches the handler's
// interface type.
void addTo(io::EventLoop& loop, io::ALoopEventHandler* handler) { loop.addLoopHandler(handler); }
void addTo(io::EventLoop& loop, io::ASignalEventHandler* handler) { loop.addSignalHandler(handler); }
void addTo(io::EventLoop& loop, io::ATimerEventHandler* handler) { loop.addTimerHandler(handler); }
void addTo(io::EventLoop& loop, io::AIOEventHandler* handler) { loop.addIOHandler(handler); }
void removeFrom(io::EventLoop& loop, io::ALoopEventHandler* handler) { loop.removeLoopHandler(handler); }
void removeFrom(io::EventLoop& loop, io::ASignalEventHandler* handler) { loop.removeSignalHandler(handler); }
void removeFrom(io::EventLoop& loop, io::ATimerEventHandler* handler) { loop.removeTimerHandler(handler); }
void removeFrom(io::EventLoop& loop, io::AIOEventHandler* handler) { loop.removeIOHandler(handler); }

// Owns the handlers of one test and takes every one of them out of the
// process-wide loop again, whatever the test did.
class EventLoopTest : public ::testing::Test {
protected:
    // A singleton shared by all tests, which is why every handler added here is removed again in
    // TearDown.
    io::EventLoop& loop = io::EventLoop::instance();
    Log log;

    void TearDown() override
    {
        // gtest calls TearDown even after a failed assertion, so the handlers leave the loop in
        // every case.
        for (auto& removal : removals_)
            removal();
        // Resets the test clock that the timer tests advance or step.
        io::testclock::reset();
    }

    LoopRecorder& loopHandler(const std::string& name)
    {
        // Each factory creates the recorder, registers it with the loop and returns a reference
        // that stays valid until destroy or the end of the test.
        return own<io::ALoopEventHandler>(std::make_unique<LoopRecorder>(name, log));
    }
    SignalRecorder& signalHandler(const std::string& name)
    {
        return own<io::ASignalEventHandler>(std::make_unique<SignalRecorder>(name, log));
    }
    TimerRecorder& timerHandler(const std::string& name)
    {
        return own<io::ATimerEventHandler>(std::make_unique<TimerRecorder>(name, log));
    }
    IORecorder& ioHandler(const std::string& name, int descriptor, int mask)
    {
        return own<io::AIOEventHandler>(std::make_unique<IORecorder>(name, log, descriptor, mask));
    }

    // Adds a handler to the loop (once more, when it is there already).
    template <class Interface>
    void add(Interface* handler)
    {
        addTo(loop, handler);
        // Only compares the pointer, so it is harmless once the handler is gone.
        removals_.push_back([handler] { removeFrom(io::EventLoop::instance(), handler); });
    }

    // Frees the handler but keeps its slot as an empty pointer. The handler must already be out of
    // the loop, as the descriptor-walk test ensures first.
    void destroy(io::AEventHandler* handler)
    {
        for (auto& owned : owned_)
            if (owned.get() == handler)
                owned.reset();
    }

    // Hands back the entries so far and leaves the log empty, so each pass can be checked on its
    // own.
    Log takeLog()
    {
        Log taken;
        taken.swap(log);
        return taken;
    }

private:
    // Interface is named because each recorder derives from both its handler interface and
    // Recorder; it chooses the addTo overload. The reference is taken before the move, and stays
    // valid because moving a unique_ptr moves only the pointer.
    template <class Interface, class Handler>
    Handler& own(std::unique_ptr<Handler> handler)
    {
        Handler& owned = *handler;
        owned_.push_back(std::move(handler));
        add<Interface>(&owned);
        return owned;
    }

    std::vector<std::unique_ptr<io::AEventHandler>> owned_;
    std::vector<std::function<void()>> removals_;
};

uint64_t elapsedMs(uint64_t since)
{
    return io::monotonicMs() - since;
}

} // namespace

// An idle timer, a descriptor with no interest and a closed channel (descriptor -1) leave nothing
// to wait on, so run is expected to end after start and stop, with no wait or dispatch hooks, and
// with quit reported as requested.
TEST_F(EventLoopTest, RunWithNothingToWaitForStopsAfterOnePassWithoutHooks)
{
    Pipe pipe;
    loopHandler("L");
    timerHandler("idle");
    ioHandler("uninterested", pipe.readEnd, 0);
    ioHandler("closed", -1, readable);

    loop.run();

    EXPECT_EQ(log, (Log{"L.start", "L.stop"}));
    EXPECT_TRUE(loop.isQuitRequested());
}

TEST_F(EventLoopTest, QuitDuringLoopStartSkipsEveryPassButStillStops)
{
    Pipe pipe;
    pipe.fill();
    // Quitting from onLoopStart means no pass runs and the ready pipe is never read; B gets no
    // start, yet every loop handler, B included, still gets stop.
    loopHandler("A").on["start"] = [&] { loop.quit(); };
    loopHandler("B");
    ioHandler("io", pipe.readEnd, readable);

    loop.run();

    EXPECT_EQ(log, (Log{"A.start", "A.stop", "B.stop"}));
}

TEST_F(EventLoopTest, EachHandlerGetsOneCallPerPassExceptionalThenWriteThenRead)
{
    // A TCP connection over loopback whose receiving end has urgent data
    // (exceptional), ordinary data (readable) and room to send (writable).
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads it
    // back for connect.
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    int sender = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int receiver = accept(listener, nullptr, nullptr);
    ASSERT_GE(receiver, 0);
    ASSERT_EQ(send(sender, "d", 1, 0), 1);
    // One urgent byte makes the receiving socket exceptional, on top of the ordinary byte already
    // sent.
    ASSERT_EQ(send(sender, "u", 1, MSG_OOB), 1);
    pollfd urgent{receiver, POLLPRI, 0};
    // Waits up to two seconds for the urgent data, so the first pass sees all three conditions.
    ASSERT_EQ(poll(&urgent, 1, 2000), 1);

    // Registered with mask 0; each case sets the interest before its pass.
    IORecorder& handler = ioHandler("io", receiver, 0);
    const struct {
        int mask;
        const char* expected;
    } cases[] = {
        {readable | writable | exceptional, "io.exceptional"},
        {readable | exceptional, "io.exceptional"},
        {readable | writable, "io.write"},
        {writable, "io.write"},
        {readable, "io.read"},
    };
    // Every pass delivers exactly one callback although several conditions hold, chosen
    // exceptional first, then write, then read. Nothing is read from the socket, so every
    // condition still holds for the next case.
    for (const auto& c : cases) {
        handler.mask = c.mask;
        loop.iterate();
        EXPECT_EQ(takeLog(), Log{c.expected}) << "mask " << c.mask;
    }

    ::close(receiver);
    ::close(sender);
    ::close(listener);
}

TEST_F(EventLoopTest, ASignalInterruptsTheWaitAndThatPassDispatchesNothing)
{
    Pipe pipe;
    pipe.fill();
    loopHandler("L");
    IORecorder& reader = ioHandler("io", pipe.readEnd, readable);
    TimerRecorder& timer = timerHandler("t");
    SignalRecorder& signals = signalHandler("s");
    // Only the first read raises the signal, so later reads start no further interrupted pass.
    bool raiseOnRead = true;
    reader.on["read"] = [&] {
        pipe.drain();
        // Blocked outside the wait: caught as soon as the next wait begins.
        if (raiseOnRead)
            raise(SIGUSR1);
        raiseOnRead = false;
    };
    // Makes a descriptor ready and a timer due while the interrupted pass
    // is still running: neither may be acted on in that pass.
    signals.on["signal10"] = [&] {
        pipe.fill();
        timer.timer().start(0);
    };

    // First pass: the filled pipe is read, and the action drains it and raises SIGUSR1 while the
    // signal is blocked.
    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"L.wait", "io.read", "L.dispatch"}));

    // Second pass: the pending signal ends the wait and only s runs; the fill and the zero-length
    // timer it performs are left for later passes.
    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"L.wait", "s.signal10", "L.dispatch"}));

    // A pass with a ready descriptor fires no timer, even an expired one.
    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"L.wait", "io.read", "L.dispatch"}));
    EXPECT_TRUE(timer.timer().isActive());

    // Fourth pass: with the pipe drained and nothing ready, the expired timer fires and is then
    // inactive.
    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"L.wait", "t.timeout", "L.dispatch"}));
    EXPECT_FALSE(timer.timer().isActive());
}

// A peer that never lets its socket run dry: the wait ends with the
// descriptor ready each time, and a signal sent meanwhile must still be
// acted on in the next pass, not once the peer pauses.
TEST_F(EventLoopTest, ASignalSentWhileADescriptorStaysReadyIsDeliveredInTheNextPass)
{
    Pipe pipe;
    pipe.fill();
    loopHandler("L");
    ioHandler("io", pipe.readEnd, readable);
    // Quitting from the signal callback ends the pass before any descriptor is dispatched and
    // before onAfterDispatch, as the expected log shows.
    signalHandler("s").on["signal15"] = [&] { loop.quit(); };

    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"L.wait", "io.read", "L.dispatch"}));
    raise(SIGTERM); // blocked here: pending until the loop lets it in
    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"L.wait", "s.signal15"}));
    EXPECT_TRUE(loop.isQuitRequested());
}

TEST_F(EventLoopTest, CountedSignalsAreDeliveredPerOccurrenceAndQuitKeepsTheRest)
{
    Pipe pipe;
    pipe.fill();
    loopHandler("L");
    ioHandler("io", pipe.readEnd, readable);
    signalHandler("s1").on["signal2"] = [&] { loop.quit(); };
    signalHandler("s2");
    // countSignal queues one delivery per call: SIGTERM twice and SIGINT once. Per the expected
    // logs, 0 and highestSignal + 1 lead to no callback.
    loop.countSignal(SIGTERM);
    loop.countSignal(0);
    loop.countSignal(io::EventLoop::highestSignal + 1);
    loop.countSignal(SIGINT);
    loop.countSignal(SIGTERM);

    // First pass: SIGINT is delivered first although it was counted after SIGTERM, and s1 quits,
    // so s2 gets no call for it and the SIGTERMs stay counted.
    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"L.wait", "s1.signal2"}));
    EXPECT_TRUE(loop.isQuitRequested());

    // Second pass: iterate runs although quit is still requested; each of the two counted SIGTERMs
    // reaches both handlers, then the still-ready pipe is read.
    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"L.wait", "s1.signal15", "s2.signal15", "s1.signal15", "s2.signal15", "io.read",
                              "L.dispatch"}));

    // Third pass: the counts are used up, so only the pipe shows.
    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"L.wait", "io.read", "L.dispatch"}));
}

TEST_F(EventLoopTest, ARemovalDuringTheTimerWalkEndsItAndLaterTimersFireNextPass)
{
    TimerRecorder& first = timerHandler("a");
    TimerRecorder& second = timerHandler("b");
    TimerRecorder& removed = timerHandler("d");
    for (TimerRecorder* timer : {&first, &second, &removed})
        timer->timer().start(0);
    // Removing d inside a's timeout gives d its removed call at once and ends the timer walk, so
    // b, though due, fires only in the next pass.
    first.on["timeout"] = [&] { loop.removeTimerHandler(&removed); };

    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"a.timeout", "d.removed"}));
    EXPECT_TRUE(second.timer().isActive());

    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"b.timeout"}));
}

TEST_F(EventLoopTest, ADescriptorWalkEndsWhenAHandlerIsRemovedAndDestroyed)
{
    Pipe pipe;
    pipe.fill();
    IORecorder& first = ioHandler("a", pipe.readEnd, readable);
    IORecorder& second = ioHandler("b", pipe.readEnd, readable);
    // Removing and freeing b inside a's read ends the walk, so the freed b is never called; its
    // only entry is removed.
    first.on["read"] = [&] {
        loop.removeIOHandler(&second);
        destroy(&second);
    };

    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"a.read", "b.removed"}));

    // With its action cleared, a is the only handler left on the still-filled pipe.
    first.on.clear();
    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"a.read"}));
}

TEST_F(EventLoopTest, HandlerExceptionsAreDroppedAndTheWalksGoOn)
{
    // The throws cover a std::runtime_error, an int, a std::logic_error and a C string; the loop
    // drops each one and keeps walking, so later handlers in the same pass still run and the
    // throwing timers end up inactive.
    LoopRecorder& hooks = loopHandler("L");
    hooks.on["wait"] = [] { throw std::runtime_error("wait"); };
    signalHandler("s1").on["signal12"] = [] { throw 12; };
    signalHandler("s2");
    TimerRecorder& throwsStd = timerHandler("x");
    TimerRecorder& throwsOther = timerHandler("y");
    TimerRecorder& quiet = timerHandler("z");
    throwsStd.on["timeout"] = [] { throw std::logic_error("timeout"); };
    throwsOther.on["timeout"] = [] { throw "timeout"; };
    for (TimerRecorder* timer : {&throwsStd, &throwsOther, &quiet})
        timer->timer().start(0);
    // Counting SIGUSR2 makes the signal walk run without a real signal.
    loop.countSignal(SIGUSR2);

    loop.iterate();

    EXPECT_EQ(log, (Log{"L.wait", "s1.signal12", "s2.signal12", "x.timeout", "y.timeout", "z.timeout",
                        "L.dispatch"}));
    EXPECT_FALSE(throwsStd.timer().isActive());
    EXPECT_FALSE(throwsOther.timer().isActive());
}

TEST_F(EventLoopTest, QuitFromACallbackEndsThePassAndTheLoop)
{
    Pipe pipe;
    pipe.fill();
    loopHandler("L");
    // quit inside a's read stops the walk before b and skips onAfterDispatch; run then returns
    // after stop.
    ioHandler("a", pipe.readEnd, readable).on["read"] = [&] { loop.quit(); };
    ioHandler("b", pipe.readEnd, readable);

    loop.run();

    EXPECT_EQ(log, (Log{"L.start", "L.wait", "a.read", "L.stop"}));
}

TEST_F(EventLoopTest, AHandlerTakesPartOncePerEntryAndRemovalTakesOutTheFirst)
{
    LoopRecorder& twice = loopHandler("L");
    // The same pointer added a second time takes part twice, as the doubled start and stop show.
    add<io::ALoopEventHandler>(&twice);

    loop.run();
    EXPECT_EQ(takeLog(), (Log{"L.start", "L.start", "L.stop", "L.stop"}));

    // Each removal takes out one entry and calls onRemoved once.
    loop.removeLoopHandler(&twice);
    EXPECT_EQ(takeLog(), Log{"L.removed"});
    loop.run();
    EXPECT_EQ(takeLog(), (Log{"L.start", "L.stop"}));

    // The first call removes the last entry; the second finds none and logs nothing.
    loop.removeLoopHandler(&twice);
    loop.removeLoopHandler(&twice);
    EXPECT_EQ(takeLog(), Log{"L.removed"});
}

TEST_F(EventLoopTest, TheWaitEndsAtTheNearestDeadlineAndNeverLastsOverThreeSeconds)
{
    // With far at 5000 ms and near at 150 ms, the first pass should wake after about 150 ms for
    // near. The second pass, with far about 4850 ms away, is expected to return after the
    // three-second cap with nothing fired, hence the 2900 to 4800 ms bounds.
    TimerRecorder& far = timerHandler("far");
    TimerRecorder& near = timerHandler("near");
    far.timer().start(5000);
    near.timer().start(150);

    uint64_t start = io::monotonicMs();
    loop.iterate();
    const uint64_t first = elapsedMs(start);
    EXPECT_EQ(takeLog(), Log{"near.timeout"});
    EXPECT_GE(first, 140u);
    EXPECT_LT(first, 2500u);

    start = io::monotonicMs();
    loop.iterate();
    const uint64_t second = elapsedMs(start);
    EXPECT_TRUE(log.empty());
    EXPECT_GE(second, 2900u);
    EXPECT_LT(second, 4800u);
    EXPECT_TRUE(far.timer().isActive());
}

TEST_F(EventLoopTest, AdvancingTheTestClockFiresLongTimersWithoutWaiting)
{
    TimerRecorder& watchdog = timerHandler("watchdog");
    // 18 * 60 * 1000 is 1,080,000 ms; advancing the test clock by the same amount makes the timer
    // due, so the pass should return within a second instead of sleeping.
    watchdog.timer().start(18 * 60 * 1000);
    io::testclock::advance(18 * 60 * 1000);

    const uint64_t start = io::monotonicMs();
    loop.iterate();

    EXPECT_EQ(log, Log{"watchdog.timeout"});
    EXPECT_LT(elapsedMs(start), 1000u);
}

TEST_F(EventLoopTest, TheWaitForATimerIgnoresTheWallClockBeingStepped)
{
    TimerRecorder& timer = timerHandler("timer");
    // Steps the wall clock forward an hour (3,600,000 ms), then back two hours; each time the
    // timer due in 200 ms should fire after roughly 200 ms, neither early nor stalled.
    for (const int64_t step : {int64_t{3600000}, int64_t{-7200000}}) {
        SCOPED_TRACE(step);
        timer.timer().start(200);
        io::testclock::stepWallClock(step);
        const uint64_t start = io::monotonicMs();
        loop.iterate();
        EXPECT_EQ(takeLog(), Log{"timer.timeout"});
        EXPECT_GE(elapsedMs(start), 150u) << "not fired early";
        EXPECT_LT(elapsedMs(start), 2500u) << "not stalled";
    }
}

TEST_F(EventLoopTest, DescriptorsBeyondTheSetSizeAreNeitherWaitedOnNorDispatched)
{
    loopHandler("L");
    // A descriptor past FD_SETSIZE cannot go into an fd_set. With nothing else to wait on, run is
    // expected to end after start and stop.
    IORecorder& beyond = ioHandler("beyond", FD_SETSIZE + 476, readable | writable | exceptional);
    loop.run();
    EXPECT_EQ(takeLog(), (Log{"L.start", "L.stop"}));

    // Even a channel still marked as selected from an earlier pass.
    Pipe pipe;
    pipe.fill();
    ioHandler("pipe", pipe.readEnd, readable);
    // Setting selected by hand checks that a flag left from an earlier pass does not get it
    // dispatched.
    beyond.channel_.selected = true;
    loop.iterate();
    EXPECT_EQ(takeLog(), (Log{"L.wait", "pipe.read", "L.dispatch"}));
}

TEST_F(EventLoopTest, AFailedWaitLeavesRunWithTheOSErrorAndWithoutStopping)
{
    int closed;
    {
        Pipe pipe;
        // The Pipe closes both ends when this scope ends, leaving a stale descriptor number.
        closed = pipe.readEnd;
    }
    // Confirms that no other descriptor has taken the number again.
    ASSERT_EQ(fcntl(closed, F_GETFD), -1);
    loopHandler("L");
    ioHandler("stale", closed, readable);

    // The wait fails on the stale descriptor, and the failure leaves run as UnknownOSException
    // with EBADF, without a stop hook.
    try {
        loop.run();
        FAIL() << "the wait did not fail";
    } catch (const UnknownOSException& e) {
        EXPECT_EQ(e.code(), EBADF);
    }
    EXPECT_EQ(log, Log{"L.start"});
}
