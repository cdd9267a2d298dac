#include "runtime/event_loop.h"

#include "runtime/clock.h"
#include "runtime/exceptions.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <exception>

namespace io {

namespace {

// Read by the signal catcher, which therefore never constructs the loop. It is
// set before any signal can be caught: signals are unblocked only inside the
// loop's wait.
std::atomic<EventLoop*> theLoop{nullptr};
static_assert(std::atomic<EventLoop*>::is_always_lock_free, "the signal catcher reads the loop pointer");

// Descriptors that fit into a descriptor set; others are never waited on.
bool isWaitable(int descriptor)
{
    return descriptor >= 0 && descriptor < FD_SETSIZE;
}

template <class Call>
void guarded(Call call)
{
    try {
        call();
    } catch (const std::exception&) {
    } catch (...) {
    }
}

} // namespace

EventLoop& EventLoop::instance()
{
    EventLoop* loop = theLoop.load();
    if (loop == nullptr) {
        loop = new EventLoop();
        theLoop.store(loop);
    }
    return *loop;
}

EventLoop::EventLoop()
{
    sigset_t all;
    if (sigfillset(&all) != 0 || sigprocmask(SIG_BLOCK, &all, nullptr) != 0)
        throwOSError(errno);
    struct sigaction action {};
    action.sa_handler = &EventLoop::onSystemSignal;
    action.sa_mask = all;
    action.sa_flags = 0;
    // Numbers that cannot be caught keep their disposition.
    for (int signal = 1; signal <= highestSignal; ++signal)
        sigaction(signal, &action, nullptr);
}

void EventLoop::onSystemSignal(int signal)
{
    EventLoop* loop = theLoop.load();
    if (loop != nullptr)
        loop->countSignal(signal);
}

void EventLoop::countSignal(int signal)
{
    if (signal < 1 || signal > highestSignal)
        return;
    anyPending_ = 1;
    pendingSignals_[signal] = pendingSignals_[signal] + 1;
}

template <class Handler>
void EventLoop::add(HandlerList<Handler>& list, Handler* handler)
{
    list.entries.push_back(handler);
    list.changed = true;
}

template <class Handler>
void EventLoop::remove(HandlerList<Handler>& list, Handler* handler)
{
    auto entry = std::find(list.entries.begin(), list.entries.end(), handler);
    if (entry == list.entries.end())
        return;
    list.changed = true;
    list.entries.erase(entry);
    handler->onRemoved();
}

void EventLoop::addIOHandler(AIOEventHandler* handler) { add(ioHandlers_, handler); }
void EventLoop::addTimerHandler(ATimerEventHandler* handler) { add(timerHandlers_, handler); }
void EventLoop::addSignalHandler(ASignalEventHandler* handler) { add(signalHandlers_, handler); }
void EventLoop::addLoopHandler(ALoopEventHandler* handler) { add(loopHandlers_, handler); }
void EventLoop::removeIOHandler(AIOEventHandler* handler) { remove(ioHandlers_, handler); }
void EventLoop::removeTimerHandler(ATimerEventHandler* handler) { remove(timerHandlers_, handler); }
void EventLoop::removeSignalHandler(ASignalEventHandler* handler) { remove(signalHandlers_, handler); }
void EventLoop::removeLoopHandler(ALoopEventHandler* handler) { remove(loopHandlers_, handler); }

// A call may add or remove handlers and so reallocate the list: the walk ends
// after any change, and indexes are checked against the current size.
template <class Handler, class Visit>
EventLoop::WalkEnd EventLoop::walk(HandlerList<Handler>& list, bool stopOnQuit, Visit visit)
{
    list.changed = false;
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (!visit(*list.entries[i]))
            continue;
        if (list.changed || (stopOnQuit && quit_))
            return WalkEnd{list.changed, quit_};
    }
    return WalkEnd{};
}

void EventLoop::run()
{
    quit_ = false;
    walk(loopHandlers_, true, [](ALoopEventHandler& handler) {
        guarded([&] { handler.onLoopStart(); });
        return true;
    });
    while (!quit_)
        iterate();
    walk(loopHandlers_, false, [](ALoopEventHandler& handler) {
        guarded([&] { handler.onLoopStop(); });
        return true;
    });
}

void EventLoop::iterate()
{
    quit_ = false;

    const uint64_t now = monotonicMs();
    uint64_t nearest = Timer::noDeadline;
    for (std::size_t i = 0; i < timerHandlers_.entries.size(); ++i)
        nearest = std::min(nearest, timerHandlers_.entries[i]->timer().remaining(now));
    const bool timerArmed = nearest != Timer::noDeadline;

    fd_set readSet, writeSet, exceptionalSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&exceptionalSet);
    int highest = -1;
    bool anyWaiting = false;
    for (std::size_t i = 0; i < ioHandlers_.entries.size(); ++i) {
        AIOEventHandler& handler = *ioHandlers_.entries[i];
        const int mask = handler.interestMask();
        AChannel* channel = handler.channel();
        if (mask == 0 || channel == nullptr)
            continue;
        const int descriptor = channel->descriptor();
        if (!isWaitable(descriptor))
            continue;
        anyWaiting = true;
        const struct {
            int bit;
            fd_set* set;
        } sets[] = {{AIOEventHandler::readInterest, &readSet},
                    {AIOEventHandler::writeInterest, &writeSet},
                    {AIOEventHandler::exceptionalInterest, &exceptionalSet}};
        for (const auto& entry : sets) {
            if ((mask & entry.bit) == 0)
                continue;
            FD_SET(descriptor, entry.set);
            highest = std::max(highest, descriptor);
            channel->selected = true;
        }
    }

    sigset_t waitMask;
    if (sigemptyset(&waitMask) != 0 || sigaddset(&waitMask, SIGPIPE) != 0)
        throwOSError(errno);

    if (!timerArmed && !anyWaiting && signalHandlers_.entries.empty()) {
        quit_ = true;
        return;
    }

    timespec timeout{};
    if (nearest >= longestWaitMs) {
        timeout.tv_sec = static_cast<time_t>(longestWaitMs / 1000);
    } else {
        timeout.tv_sec = static_cast<time_t>(nearest / 1000);
        timeout.tv_nsec = static_cast<long>(nearest % 1000) * 1000000;
    }
    const int result = pselect(highest + 1, &readSet, &writeSet, &exceptionalSet, &timeout, &waitMask);
    if (result == -1 && errno != EINTR)
        throwOSError(errno);
    catchSignalsLeftPending(waitMask);

    if (!walkAfterWait() || !deliverSignals())
        return;
    if (result > 0 && !dispatchDescriptors(readSet, writeSet, exceptionalSet))
        return;
    if (result == 0 && !fireExpiredTimers())
        return;
    walkAfterDispatch();
}

// A wait that ends with a descriptor ready restores the mask without
// delivering a signal that is pending: a peer that keeps a socket readable
// would hold it back pass after pass. Unblocking for a moment delivers every
// pending one to the catcher (Linux delivers them all before sigprocmask
// returns). Two cheap system calls a pass, beside the wait itself.
void EventLoop::catchSignalsLeftPending(const sigset_t& waitMask)
{
    sigset_t blocked;
    if (sigprocmask(SIG_SETMASK, &waitMask, &blocked) != 0 || sigprocmask(SIG_SETMASK, &blocked, nullptr) != 0)
        throwOSError(errno);
}

bool EventLoop::walkAfterWait()
{
    const WalkEnd end = walk(loopHandlers_, true, [](ALoopEventHandler& handler) {
        guarded([&] { handler.onAfterWait(); });
        return true;
    });
    // A changed list ends only the walk, even when quit was asked for too.
    return end.listChanged || !end.quit;
}

bool EventLoop::deliverSignals()
{
    if (anyPending_ == 0)
        return true;
    for (int signal = 1; signal <= highestSignal; ++signal) {
        while (pendingSignals_[signal] > 0) {
            pendingSignals_[signal] = pendingSignals_[signal] - 1;
            const WalkEnd end = walk(signalHandlers_, true, [signal](ASignalEventHandler& handler) {
                guarded([&] { handler.onSignal(signal); });
                return true;
            });
            // What is not delivered yet stays counted for a later pass.
            if (end.quit)
                return false;
        }
    }
    anyPending_ = 0;
    return true;
}

bool EventLoop::dispatchDescriptors(const fd_set& readSet, const fd_set& writeSet,
                                    const fd_set& exceptionalSet)
{
    const WalkEnd end = walk(ioHandlers_, true, [&](AIOEventHandler& handler) {
        AChannel* channel = handler.channel();
        if (channel == nullptr || !channel->selected)
            return false;
        // Read again: an earlier callback may have closed or replaced it.
        const int descriptor = channel->descriptor();
        if (!isWaitable(descriptor))
            return false;
        if (FD_ISSET(descriptor, &exceptionalSet))
            guarded([&] { handler.onExceptional(); });
        else if (FD_ISSET(descriptor, &writeSet))
            guarded([&] { handler.onWritable(); });
        else if (FD_ISSET(descriptor, &readSet))
            guarded([&] { handler.onReadable(); });
        else
            return false;
        return true;
    });
    return !end.quit;
}

bool EventLoop::fireExpiredTimers()
{
    const uint64_t now = monotonicMs();
    const WalkEnd end = walk(timerHandlers_, true, [now](ATimerEventHandler& handler) {
        Timer& timer = handler.timer();
        if (!timer.expired(now))
            return false;
        timer.stop();
        guarded([&] { handler.onTimeout(); });
        return true;
    });
    return !end.quit;
}

void EventLoop::walkAfterDispatch()
{
    walk(loopHandlers_, true, [](ALoopEventHandler& handler) {
        guarded([&] { handler.onAfterDispatch(); });
        return true;
    });
}

} // namespace io
