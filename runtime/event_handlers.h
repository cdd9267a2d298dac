#pragma once
// The four kinds of handler that take part in the event loop, and adapters
// that bind an owner's member functions to the timer and I/O kinds. The loop
// holds plain pointers: a handler registers itself (or is registered by its
// owner) and must be removed before it is destroyed.

#include "runtime/channel.h"
#include "runtime/timer.h"

namespace io {

class AEventHandler {
public:
    virtual ~AEventHandler() = default;
    // Called by the loop right after it took this handler out of a list.
    virtual void onRemoved() {}
};

class ATimerEventHandler : public AEventHandler {
public:
    // The timer that the loop polls for this handler.
    virtual Timer& timer() = 0;
    // The timer has expired; the loop has already stopped it.
    virtual void onTimeout() = 0;
};

class AIOEventHandler : public AEventHandler {
public:
    // Bits of interestMask().
    static constexpr int readInterest = 1;
    static constexpr int writeInterest = 2;
    static constexpr int exceptionalInterest = 4;

    // The channel whose descriptor is watched.
    virtual AChannel* channel() = 0;
    // What to wait for in the coming pass; 0 for nothing.
    virtual int interestMask() = 0;
    // At most one of these is called per pass: exceptional before writable
    // before readable.
    virtual void onReadable() = 0;
    virtual void onWritable() = 0;
    virtual void onExceptional() = 0;
};

class ASignalEventHandler : public AEventHandler {
public:
    // Called once per caught occurrence of the signal.
    virtual void onSignal(int signal) = 0;
};

class ALoopEventHandler : public AEventHandler {
public:
    virtual void onLoopStart() = 0;
    virtual void onLoopStop() = 0;
    // Every pass, right after the wait, before signals and dispatch.
    virtual void onAfterWait() = 0;
    // Every pass, after the I/O or timer callbacks.
    virtual void onAfterDispatch() = 0;
};

// Calls a member function of its owner when the timer expires.
template <class T>
class TimerEventHandler : public ATimerEventHandler {
public:
    using Callback = void (T::*)();

    TimerEventHandler(T* owner, Callback callback, Timer& timer)
        : owner_(owner), callback_(callback), timer_(timer)
    {
    }

    Timer& timer() override { return timer_; }
    void onTimeout() override { (owner_->*callback_)(); }

private:
    T* owner_;
    Callback callback_;
    Timer& timer_;
};

// Asks its owner for the interest mask and forwards the I/O events to member
// functions of the owner; an event without a member function is ignored.
template <class T>
class IOEventHandler : public AIOEventHandler {
public:
    using MaskFunction = int (T::*)();
    using EventFunction = void (T::*)();

    IOEventHandler(T* owner, AChannel* channel, MaskFunction interestMask, EventFunction readable,
                   EventFunction writable = nullptr, EventFunction exceptional = nullptr)
        : owner_(owner),
          channel_(channel),
          interestMask_(interestMask),
          readable_(readable),
          writable_(writable),
          exceptional_(exceptional)
    {
    }

    AChannel* channel() override { return channel_; }
    int interestMask() override { return (owner_->*interestMask_)(); }
    void onReadable() override { call(readable_); }
    void onWritable() override { call(writable_); }
    void onExceptional() override { call(exceptional_); }

private:
    void call(EventFunction function)
    {
        if (function != nullptr)
            (owner_->*function)();
    }

    T* owner_;
    AChannel* channel_;
    MaskFunction interestMask_;
    EventFunction readable_;
    EventFunction writable_;
    EventFunction exceptional_;
};

} // namespace io
