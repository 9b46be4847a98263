// The platform's threads and signals (rtl/Threads.h) and RunWithTimeout over them: natively the
// standard library's, under Wine the Win32 ones the product uses.
#include "rtl/RunWithTimeout.h"
#include "rtl/Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Generous: a waiter that misses its signal fails the row instead of hanging the suite.
constexpr int NeverMs = 20000;
// A wait's bound, and the most it may take on a loaded machine.
constexpr int BoundMs = 300;
constexpr int CeilingMs = 2 * BoundMs + 100;

long long MsSince(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 Start)
        .count();
}

TEST(Signal, StaysSetOnceSet) {
    TSignal Signal;
    EXPECT_FALSE(Signal.IsSet());
    Signal.Set();
    EXPECT_TRUE(Signal.IsSet());
    EXPECT_TRUE(Signal.WaitFor(0));
    EXPECT_TRUE(Signal.WaitFor(0));
    Signal.Wait();
}

TEST(Signal, WaitForGivesUpAfterItsTime) {
    TSignal Signal;
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Signal.WaitFor(BoundMs));
    const long long Took = MsSince(Start);
    EXPECT_GE(Took, BoundMs - 20); // not at once (a timer may end a tick early)
    EXPECT_LT(Took, CeilingMs);
    EXPECT_FALSE(Signal.IsSet());
}

TEST(Signal, WakesAWaiterWithWhatTheOtherThreadWrote) {
    struct TShared {
        TSignal Go, Done;
        std::string Written;
    };
    auto Shared = std::make_shared<TShared>();
    StartDetachedThread([Shared] {
        Shared->Go.Wait();
        Shared->Written = std::string(1000, 'x');
        Shared->Done.Set();
    });
    EXPECT_FALSE(Shared->Done.IsSet()); // the thread waits for Go
    Shared->Go.Set();
    ASSERT_TRUE(Shared->Done.WaitFor(NeverMs));
    EXPECT_EQ(Shared->Written, std::string(1000, 'x'));
}

TEST(RunWithTimeout, GivesTheResult) {
    std::string Result;
    EXPECT_TRUE(RunWithTimeout([] { return std::string("resolved"); }, NeverMs, Result));
    EXPECT_EQ(Result, "resolved");
}

TEST(RunWithTimeout, RethrowsWhatTheWorkThrew) {
    int Result = 0;
    try {
        RunWithTimeout([]() -> int { throw std::runtime_error("no such host"); }, NeverMs, Result);
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "no such host");
    }
}

TEST(RunWithTimeout, StopsWaitingAndLetsTheLateWorkFinishAlone) {
    auto Release = std::make_shared<TSignal>();
    auto Finished = std::make_shared<TSignal>();
    std::string Result = "unchanged";
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunWithTimeout(
        [Release, Finished] {
            Release->Wait();
            Finished->Set();
            return std::string(100, 'y');
        },
        BoundMs, Result));
    EXPECT_LT(MsSince(Start), CeilingMs);
    EXPECT_EQ(Result, "unchanged");
    // The late work still runs to its end on state of its own (the sanitizers watch it).
    Release->Set();
    EXPECT_TRUE(Finished->WaitFor(NeverMs));
}

} // namespace
