#include "local_messaging/qrmp/catch_up_spell.h"

#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

using qrmp::CatchUpSpell;

namespace {

// A gateway's queues without a peer behind them: long at 4 messages, half a
// bound of 8, and short at 2 or fewer.
class Gateway {
public:
    void queue(bool priority)
    {
        ++(priority ? queued_.priority : queued_.normal);
        changed();
    }
    // The peer takes the front message, the priority queue's first.
    void take()
    {
        const bool priority = queued_.priority != 0;
        --(priority ? queued_.priority : queued_.normal);
        queued_.isLong = isLong();
        queued_.isShort = isShort();
        spell.peerTookOne(priority, queued_);
    }
    void discardNormal()
    {
        queued_.normal = 0;
        queued_.catchUpPending = true;
        changed();
    }
    void catchUpQueued()
    {
        queued_.catchUpPending = false;
        changed();
    }
    void clear()
    {
        queued_ = CatchUpSpell::Queues();
        changed();
    }
    // As the event loop does: its wait ends at the idle timer, if any, which
    // it stops before it reports the expiry.
    void waitForThePeer()
    {
        io::Timer& timer = spell.idleTimer();
        if (!timer.isActive())
            return;
        io::testclock::advance(timer.remaining());
        ASSERT_TRUE(timer.expired());
        timer.stop();
        spell.waitedInVain();
    }

    CatchUpSpell spell;

private:
    bool isLong() const { return queued_.priority + queued_.normal >= 4; }
    bool isShort() const { return queued_.priority + queued_.normal <= 2; }
    void changed()
    {
        queued_.isLong = isLong();
        queued_.isShort = isShort();
        spell.queuesChanged(queued_);
    }

    CatchUpSpell::Queues queued_;
};

// Plays a script of words on a fresh gateway: n and p queue a normal and a
// priority message, t the peer takes one, w the loop waits for the peer, d a
// bound discards the normal queue, c the owner's catch-up is queued, x the
// queues are cleared for the next peer, aN spends N ms elsewhere; a letter
// followed by a count repeats it. + and - say whether a spell lasts then,
// @N how many ms have passed since the start.
void play(const std::string& script)
{
    io::testclock::reset();
    io::testclock::hold(true);
    const uint64_t start = io::monotonicMs();
    Gateway gateway;
    std::istringstream words(script);
    std::string word;
    for (int at = 1; words >> word; ++at) {
        SCOPED_TRACE("word " + std::to_string(at) + " '" + word + "'");
        const char what = word[0];
        const unsigned long number = word.size() > 1 ? std::strtoul(word.c_str() + 1, nullptr, 10) : 1;
        switch (what) {
        case '+':
        case '-':
            ASSERT_EQ(gateway.spell.isGiven(), what == '+');
            break;
        case '@':
            ASSERT_EQ(io::monotonicMs() - start, number);
            break;
        case 'a':
            io::testclock::advance(number);
            break;
        default:
            for (unsigned long i = 0; i < number; ++i) {
                switch (what) {
                case 'n':
                case 'p':
                    gateway.queue(what == 'p');
                    break;
                case 't':
                    gateway.take();
                    break;
                case 'w':
                    gateway.waitForThePeer();
                    break;
                case 'd':
                    gateway.discardNormal();
                    break;
                case 'c':
                    gateway.catchUpQueued();
                    break;
                case 'x':
                    gateway.clear();
                    break;
                default:
                    FAIL() << "no such word";
                }
            }
        }
    }
    io::testclock::reset();
}

TEST(CatchUpSpellTest, HoldsTheOtherSourcesBackOnlyWhileThePeerTakesMessagesAndOnceUntilItCaughtUp)
{
    const struct {
        const char* what;
        const char* script;
    } cases[] = {
        {"short queues get none; half the bound starts one, a quarter ends it", "n3 - p + t + t - n - n +"},
        {"the loop waiting in vain ends it at the idle time", "n4 w @2000 -"},
        {"time spent elsewhere is not counted against the peer", "n4 a5000 + w @5000 -"},
        {"every message taken gives more time, up to the limit",
         "n20 a1500 t + a1500 t + a1500 t + a1500 t + a1500 t + a1500 t + a999 + a1 - @10000"},
        {"the loop waits no later than the limit", "n20 a1500 t a1500 t a1500 t a1500 t a1500 t a1500 t w @10000 -"},
        {"no spell before the peer took what was queued when it fell behind", "n4 w - n - t4 - n3 +"},
        {"priority messages are owed too", "p4 w - t3 - n3 - t - n +"},
        {"a spell past its limit owes what was queued before the next change",
         "n20 a1500 t a1500 t a1500 t a1500 t a1500 t a1500 t a1000 n - t13 - n2 - t - n +"},
        {"a discarded backlog ends it; the catch-up is owed in its place, however it grows",
         "n4 + d - n4 - c - n2 - t4 - n2 +"},
        {"the next peer starts afresh", "n4 w x n4 + d x n4 +"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        play(c.script);
    }
}

} // namespace
