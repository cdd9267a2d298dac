/*
 * Checks that the two adapter templates reach the owner's member functions through their
 * base-class interfaces, with Owner recording each call as one letter in calls.
 */
#include "runtime/event_handlers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A channel with no descriptor, needed only as the pointer that the I/O handler hands back.
class NoChannel : public io::AChannel {
public:
    int close() override { return -1; }
    int descriptor() const override { return -1; }
};

struct Owner {
    std::string calls;
    // 5 is readInterest plus exceptionalInterest (1 + 4); the test only checks that interestMask
    // passes it through.
    int mask = 5;
    int interest()
    {
        calls += "m";
        return mask;
    }
    void readable() { calls += "r"; }
    void writable() { calls += "w"; }
    void exceptional() { calls += "e"; }
    void expired() { calls += "t"; }
};

} // namespace

TEST(TimerEventHandler, HandsOutTheOwnersTimerAndCallsItsCallback)
{
    Owner owner;
    io::Timer timer;
    io::TimerEventHandler<Owner> handler(&owner, &Owner::expired, timer);
    io::ATimerEventHandler& asHandler = handler;

    EXPECT_EQ(&asHandler.timer(), &timer);
    asHandler.onTimeout();
    EXPECT_EQ(owner.calls, "t");
}

TEST(IOEventHandler, ForwardsToTheBoundMembersAndSkipsMissingOnes)
{
    const struct {
        void (Owner::*readable)();
        void (Owner::*writable)();
        void (Owner::*exceptional)();
        const char* expected;
    } cases[] = {
        {&Owner::readable, &Owner::writable, &Owner::exceptional, "mrwe"},
        {&Owner::readable, nullptr, nullptr, "mr"},
        {nullptr, &Owner::writable, nullptr, "mw"},
        {nullptr, nullptr, &Owner::exceptional, "me"},
        {nullptr, nullptr, nullptr, "m"},
    };
    // Each expected string starts with m because interestMask is called first; a null member adds
    // no letter, so three nulls leave just m.
    for (const auto& c : cases) {
        Owner owner;
        NoChannel channel;
        io::IOEventHandler<Owner> handler(&owner, &channel, &Owner::interest, c.readable, c.writable,
                                          c.exceptional);
        io::AIOEventHandler& asHandler = handler;

        EXPECT_EQ(asHandler.channel(), &channel);
        EXPECT_EQ(asHandler.interestMask(), 5);
        asHandler.onReadable();
        asHandler.onWritable();
        asHandler.onExceptional();
        EXPECT_EQ(owner.calls, c.expected);
    }
}
