#pragma once
// The one event loop of the process. Each pass waits with pselect on the
// descriptors that I/O handlers ask for and on the nearest timer deadline, at
// most 3 s, then calls the loop handlers' after-wait hook, delivers the
// signals caught during the wait or left pending by it, and either gives
// each ready I/O handler one call or, when the wait timed out, fires the
// expired timers; then the after-dispatch hook runs. A handler's exception is dropped, so one faulty
// callback never stops the daemon.
//
// Every signal is blocked from the moment the loop exists, except while it
// waits and for a moment right after (SIGPIPE stays blocked even then), so
// signals are only counted there and handled in the loop's own flow. A
// signal sent at any time is delivered in the next pass, however many
// descriptors are ready.

#include "runtime/event_handlers.h"
#include "runtime/non_copyable.h"

#include <csignal>
#include <cstdint>
#include <sys/select.h>
#include <vector>

namespace io {

class EventLoop : public NonCopyable {
public:
    // Signal numbers that are counted: 1 to highestSignal.
    static constexpr int highestSignal = 64;
    // The wait never lasts longer than this.
    static constexpr uint64_t longestWaitMs = 3000;

    // Creates the loop on first use; it is never destroyed.
    static EventLoop& instance();

    // A handler may be added more than once; it then takes part once per entry.
    void addIOHandler(AIOEventHandler* handler);
    void addTimerHandler(ATimerEventHandler* handler);
    void addSignalHandler(ASignalEventHandler* handler);
    void addLoopHandler(ALoopEventHandler* handler);
    // Takes out the first entry of the handler and then calls its onRemoved;
    // does nothing when it is not in the list.
    void removeIOHandler(AIOEventHandler* handler);
    void removeTimerHandler(ATimerEventHandler* handler);
    void removeSignalHandler(ASignalEventHandler* handler);
    void removeLoopHandler(ALoopEventHandler* handler);

    // Runs passes until quit() or until nothing is left to wait for, between
    // the loop handlers' onLoopStart and onLoopStop. A failed wait leaves it
    // with the OS exception and without onLoopStop. May be called again.
    void run();
    // One pass. Clears an earlier quit request first, so that tests can drive
    // the loop pass by pass.
    void iterate();
    // Ends the callback walk that is running as soon as the current callback
    // returns, and then the loop.
    void quit() { quit_ = true; }
    bool isQuitRequested() const { return quit_; }

    // Records one occurrence of a signal for the next delivery; numbers
    // outside 1 to highestSignal are ignored. Safe to call from the signal
    // catcher.
    void countSignal(int signal);

private:
    template <class Handler>
    struct HandlerList {
        std::vector<Handler*> entries;
        bool changed = false;
    };

    // How a walk over a handler list ended.
    struct WalkEnd {
        bool listChanged = false;
        bool quit = false;
    };

    EventLoop();
    static void onSystemSignal(int signal);

    template <class Handler>
    static void add(HandlerList<Handler>& list, Handler* handler);
    template <class Handler>
    static void remove(HandlerList<Handler>& list, Handler* handler);
    // Visits every entry in order; visit returns whether it called the
    // handler. After a call the walk stops when the list changed or, with
    // stopOnQuit, when quit was requested.
    template <class Handler, class Visit>
    WalkEnd walk(HandlerList<Handler>& list, bool stopOnQuit, Visit visit);

    // Lets the catcher count the signals that the wait left pending.
    void catchSignalsLeftPending(const sigset_t& waitMask);
    // The parts of one pass; each returns false when the pass ends there.
    bool walkAfterWait();
    bool deliverSignals();
    bool dispatchDescriptors(const fd_set& readSet, const fd_set& writeSet, const fd_set& exceptionalSet);
    bool fireExpiredTimers();
    void walkAfterDispatch();

    bool quit_ = false;
    HandlerList<AIOEventHandler> ioHandlers_;
    HandlerList<ATimerEventHandler> timerHandlers_;
    HandlerList<ASignalEventHandler> signalHandlers_;
    HandlerList<ALoopEventHandler> loopHandlers_;

    // Written by the signal catcher while the loop waits, read and lowered by
    // the loop while every signal is blocked.
    volatile sig_atomic_t pendingSignals_[highestSignal + 1] = {};
    volatile sig_atomic_t anyPending_ = 0;
};

} // namespace io
