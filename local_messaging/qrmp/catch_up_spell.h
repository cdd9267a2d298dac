#pragma once
// How long a peer that fell behind may hold back a gateway owner's other
// sources. While the gateway's queues hold half a bound or more, the peer is
// given a spell to catch up in, during which such a source (another link
// read at the owner's pace) waits, so that a peer that reads never meets a
// bound. A spell lasts until the event loop has waited idleMs for the peer to
// take a message in vain (time the daemon spends elsewhere is not counted
// against the peer), and at most limitMs; it ends at once when the queues are
// down to a quarter of a bound, or when a bound discards the backlog. Ended
// at the half it began at, a spell would end with every message the peer
// takes and begin again with the next one the source adds: a peer that takes
// a message every few seconds would hold the source back spell after spell,
// each ended by a take, never the one it did not catch up in. A peer that did not
// catch up in its spell gets no further one before it has taken everything
// that was queued for it when the spell ended, and after a discarded backlog
// the owner's catch-up too. So a peer that stops reading, or reads too slowly,
// holds the other sources back once and then not again until it has caught
// up, rather than spell after spell with a short read of the others between.
//
// The gateway tells the spell of three events: its queues changed, the peer
// took a message, the loop waited in vain. It must tell every change of its
// queues: what the peer owes is counted from what the spell was told last.
// Time is the daemon's monotonic clock (io::monotonicMs), which the idle
// timer runs on too.

#include "runtime/non_copyable.h"
#include "runtime/timer.h"

#include <cstddef>
#include <cstdint>

namespace qrmp {

class CatchUpSpell : public NonCopyable {
public:
    // The loop waits at most this long for the peer to take a message ...
    static constexpr uint64_t idleMs = 2000;
    // ... and a spell lasts at most this long.
    static constexpr uint64_t limitMs = 10000;

    // What the gateway's queues hold after a change, as the spell counts it.
    struct Queues {
        size_t priority = 0; // messages in the priority queue
        size_t normal = 0;   // messages in the normal queue
        bool isLong = false; // half a bound or more, by count or by bytes
        bool isShort = true; // a quarter of each bound or less
        // A bound discarded the normal queue and the owner's catch-up, which
        // stands for it, is not queued yet.
        bool catchUpPending = false;
    };

    // The queues changed other than by the peer taking a message: one was
    // queued, the normal queue discarded, the owner's catch-up queued, or
    // both emptied for the next peer.
    void queuesChanged(const Queues& now);
    // The peer took the front message of the priority queue (fromPriority) or
    // of the normal queue; now is what is left.
    void peerTookOne(bool fromPriority, const Queues& now);
    // The loop's wait ended at the idle timer: the peer took nothing for that
    // long. The loop stops the timer before it says so.
    void waitedInVain();

    // A spell lasts now: the other sources are to wait.
    bool isGiven() const;
    // Running while a spell lasts, it expires when the loop is to stop
    // waiting for the peer; the event loop watches it (its owner registers
    // it) and reports its expiry through waitedInVain.
    io::Timer& idleTimer() { return idleTimer_; }

private:
    // Keeps what the queues hold; what was owed of a queue that shrank
    // without the peer taking from it went with what was discarded.
    void record(const Queues& now);
    // Starts or ends a spell after the queues changed.
    void followQueueLength();
    // The peer took a message: it is given more time, up to the end.
    void extend();
    // The spell ended before the peer caught up: what is queued now is owed.
    void fallBehind();
    // The limit is only looked at when an event comes, so that it holds
    // without a timer of its own; a spell past it ends before the queues
    // change.
    void endPastItsLimit();
    // The peer is still to take what it owes from a spell it did not catch
    // up in: no spell starts meanwhile.
    bool isBehind() const { return queued_.catchUpPending || owedPriority_ != 0 || owedNormal_ != 0; }

    // Restarted with every message the peer takes; end_ (monotonic ms) ends
    // the spell in any case.
    io::Timer idleTimer_;
    uint64_t end_ = 0;
    // What the queues held after the last event.
    Queues queued_;
    // How many of the messages at the front of each queue were queued when
    // the peer last failed to catch up (each queue is written in order).
    size_t owedPriority_ = 0;
    size_t owedNormal_ = 0;
};

} // namespace qrmp
