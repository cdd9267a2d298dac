/*
 * Keeps the spell's state in three parts: the idle timer, its hard end and the counts the peer
 * owes. Each event updates them in one order: a spell past its limit ends first, the new queue
 * state is recorded, and then a spell starts or stops to match the queue length.
 */
#include "local_messaging/qrmp/catch_up_spell.h"

#include "runtime/clock.h"

#include <algorithm>

namespace qrmp {

void CatchUpSpell::queuesChanged(const Queues& now)
{
    endPastItsLimit();
    // The backlog was discarded: the peer did not take its queue, and the
    // owner's catch-up is owed like the backlog it replaces.
    if (now.catchUpPending)
        idleTimer_.stop();
    // Computed against the previous record before it is overwritten; it is true only on the change
    // from pending to queued.
    const bool catchUpQueued = queued_.catchUpPending && !now.catchUpPending;
    record(now);
    if (catchUpQueued)
        fallBehind();
    followQueueLength();
}

void CatchUpSpell::peerTookOne(bool fromPriority, const Queues& now)
{
    endPastItsLimit();
    size_t& owed = fromPriority ? owedPriority_ : owedNormal_;
    // Never goes below zero: once the owed front messages are taken, later takes owe nothing.
    if (owed != 0)
        --owed;
    record(now);
    extend();
    followQueueLength();
}

void CatchUpSpell::waitedInVain() { fallBehind(); }

bool CatchUpSpell::isGiven() const { return idleTimer_.isActive() && io::monotonicMs() < end_; }

void CatchUpSpell::record(const Queues& now)
{
    queued_ = now;
    owedPriority_ = std::min(owedPriority_, now.priority);
    owedNormal_ = std::min(owedNormal_, now.normal);
}

void CatchUpSpell::followQueueLength()
{
    if (queued_.isShort) {
        idleTimer_.stop();
    } else if (queued_.isLong && !isBehind() && !idleTimer_.isActive()) {
        // end_ is set only when a spell starts, so extend never pushes a spell past limitMs.
        end_ = io::monotonicMs() + limitMs;
        idleTimer_.start(idleMs);
    }
}

void CatchUpSpell::extend()
{
    if (!idleTimer_.isActive())
        return;
    const uint64_t now = io::monotonicMs();
    // With 500 ms left before end_, the timer runs 500 ms, not idleMs; past end_ it runs 0.
    idleTimer_.start(std::min(idleMs, end_ > now ? end_ - now : 0));
}

void CatchUpSpell::fallBehind()
{
    idleTimer_.stop();
    owedPriority_ = queued_.priority;
    owedNormal_ = queued_.normal;
}

void CatchUpSpell::endPastItsLimit()
{
    if (idleTimer_.isActive() && io::monotonicMs() >= end_)
        fallBehind();
}

} // namespace qrmp
