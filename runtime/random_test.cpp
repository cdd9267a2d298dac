/*
 * Checks that Random replays the rand_r sequence of its seed, that next(n) is the rounded scaled
 * draw within 0 to n, and that generators seeded from the clock at different moments differ.
 */
#include "runtime/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

TEST(Random, ScaledDrawsAreTheRoundedShareOfRandR)
{
    const struct {
        uint32_t seed;
        int n;
    } cases[] = {{1, 15000}, {42, 1}, {123456, 100}, {999999, 2147483647}};
    for (const auto& c : cases) {
        io::Random random(c.seed);
        unsigned int state = c.seed;
        for (int i = 0; i < 20; ++i) {
            // Recomputes each draw from a separate rand_r state, so the sequence and the scaling
            // formula are checked together.
            const int expected = static_cast<int>(std::round(rand_r(&state) / 2147483647.0 * c.n));
            ASSERT_EQ(random.next(c.n), expected) << "seed " << c.seed << " n " << c.n << " draw " << i;
        }
    }
}

TEST(Random, ScaledDrawsStayWithinZeroAndN)
{
    io::Random random(2024);
    bool sawZero = false;
    bool sawOne = false;
    for (int i = 0; i < 2000; ++i) {
        // Any draw multiplied by 0 rounds to 0.
        EXPECT_EQ(random.next(0), 0);
        const int big = random.next(15000);
        EXPECT_GE(big, 0);
        EXPECT_LE(big, 15000);
        const int bit = random.next(1);
        // With n 1 a draw rounds to 1 once it passes half of maxValue, so both values should turn
        // up in 2000 draws.
        EXPECT_TRUE(bit == 0 || bit == 1);
        sawZero = sawZero || bit == 0;
        sawOne = sawOne || bit == 1;
    }
    // Both ends of the range are reached.
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(sawOne);
}

TEST(Random, PlainDrawsAreTheRandRSequence)
{
    io::Random random(77);
    unsigned int state = 77;
    for (int i = 0; i < 20; ++i) {
        const int value = random.next();
        EXPECT_EQ(value, rand_r(&state));
        EXPECT_GE(value, 0);
        EXPECT_LE(value, io::Random::maxValue);
    }
}

TEST(Random, GeneratorsMadeAtDifferentMomentsDiffer)
{
    // Seeded from the microseconds of the wall clock: two generators made a
    // little apart start differently.
    io::Random first;
    bool differs = false;
    for (int attempt = 0; attempt < 50 && !differs; ++attempt) {
        // A 2 ms pause between seedings changes the clock's microseconds; the loop tries up to 50
        // times.
        timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
        io::Random second;
        // A fresh copy of first replays first's opening draw on every attempt, because first
        // itself is never advanced.
        io::Random copy = first;
        differs = copy.next() != second.next();
    }
    EXPECT_TRUE(differs);
}
