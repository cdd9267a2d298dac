#pragma once
// A value that reaches its owner only after it has stayed unchanged for a
// delay the owner chooses, so that a flickering input (a vehicle cradle whose
// contact bounces) is reported once, when it has settled.

#include "runtime/event_handlers.h"
#include "runtime/event_loop.h"
#include "runtime/non_copyable.h"
#include "runtime/timer.h"

#include <cstdint>

namespace application {

template <class T>
class IStabilizerHandler {
public:
    virtual ~IStabilizerHandler() = default;
    // The pending value has stayed for its delay and replaces oldValue.
    virtual void onChanged(const T& oldValue, const T& newValue) = 0;
    // Milliseconds the pending value must stay before it counts.
    virtual uint64_t getDelay(const T& stable, const T& pending) = 0;
};

template <class T>
class Stabilizer : public NonCopyable, public io::ATimerEventHandler {
public:
    // Stable and pending start at initial; registers with the event loop.
    Stabilizer(IStabilizerHandler<T>& handler, const T& initial)
        : handler_(handler), stable_(initial), pending_(initial)
    {
        io::EventLoop::instance().addTimerHandler(this);
    }

    ~Stabilizer() override { io::EventLoop::instance().removeTimerHandler(this); }

    void setValue(const T& value)
    {
        if (value == stable_) {
            // Came back in time: the change never happened.
            pending_ = value;
            timer_.stop();
            return;
        }
        if (value == pending_)
            return; // the delay under way goes on
        pending_ = value;
        timer_.start(handler_.getDelay(stable_, pending_));
    }

    const T& stableValue() const { return stable_; }

    io::Timer& timer() override { return timer_; }

    void onTimeout() override
    {
        // The value counts as settled whatever the owner makes of it.
        try {
            handler_.onChanged(stable_, pending_);
        } catch (...) {
        }
        stable_ = pending_;
    }

private:
    IStabilizerHandler<T>& handler_;
    T stable_;
    T pending_;
    io::Timer timer_;
};

} // namespace application
