/*
 * Exercises the Random unit: a bound gives values in [0, bound), SetRandSeed makes sequences
 * repeatable, Randomize seeds from the clock, and bounds below one throw.
 */
#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rtl/Random.h"

namespace {

TEST(RandomTest, BoundOfOneAlwaysGivesZero) {
    Randomize();
    for (int I = 0; I < 1000; ++I)
        ASSERT_EQ(Random(1), 0);
}

TEST(RandomTest, StaysInRangeAtTheLargestBound) {
    Randomize();
    for (int I = 0; I < 10000; ++I) {
        // 2147483647 is the largest 32-bit int, so this is the widest range a bound can ask for.
        const int R = Random(2147483647);
        ASSERT_GE(R, 0);
        ASSERT_LT(R, 2147483647);
    }
}

TEST(RandomTest, SameSeedSameSequence) {
    std::vector<int> A, B;
    SetRandSeed(12345);
    for (int I = 0; I < 50; ++I)
        A.push_back(Random(100));
    SetRandSeed(12345);
    for (int I = 0; I < 50; ++I)
        B.push_back(Random(100));
    EXPECT_EQ(A, B);
}

TEST(RandomTest, EveryValueComesUpEvenly) {
    // 60000 draws over 6 values: each count lies far inside 10000 +- 500 for a sound generator.
    SetRandSeed(7);
    std::map<int, int> Counts;
    for (int I = 0; I < 60000; ++I)
        ++Counts[Random(6)];
    // All six values, 0 to 5, must appear before their counts are checked.
    ASSERT_EQ(Counts.size(), 6u);
    for (const auto& [Value, Count] : Counts) {
        EXPECT_GT(Count, 9500) << Value;
        EXPECT_LT(Count, 10500) << Value;
    }
}

TEST(RandomTest, RandomizeSeedsFromTheClock) {
    // Two seedings a moment apart start different sequences.
    std::vector<int> A, B;
    Randomize();
    for (int I = 0; I < 8; ++I)
        A.push_back(Random(1000000));
    // The 2 ms pause keeps the two Randomize calls from reading the same clock value, so the seeds
    // differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Randomize();
    for (int I = 0; I < 8; ++I)
        B.push_back(Random(1000000));
    EXPECT_NE(A, B);
}

TEST(RandomTest, RejectsBoundsBelowOne) {
    EXPECT_THROW(Random(0), std::invalid_argument);
    EXPECT_THROW(Random(-5), std::invalid_argument);
}

} // namespace
