#pragma once
// Runs a blocking call that has no time-out of its own (name resolution) on a helper thread, and
// stops waiting for it after a while. The thread is detached and owns its share of the state, so a
// call that returns late only finishes and frees it; nothing waits for it.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// True with Result set when Work finished within TimeoutMs; rethrows what Work threw.
template <class T, class TWork> bool RunWithTimeout(TWork Work, int TimeoutMs, T& Result) {
    struct TShared {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        T Value;
        std::exception_ptr Error;
    };
    auto Shared = std::make_shared<TShared>();
    std::thread([Shared, Work = std::move(Work)]() mutable {
        T Value;
        std::exception_ptr Error;
        try {
            Value = Work();
        } catch (...) {
            Error = std::current_exception();
        }
        std::lock_guard<std::mutex> Guard(Shared->Lock);
        Shared->Value = std::move(Value);
        Shared->Error = Error;
        Shared->Finished = true;
        Shared->Done.notify_all();
    }).detach();

    std::unique_lock<std::mutex> Guard(Shared->Lock);
    if (!Shared->Done.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                               [&] { return Shared->Finished; })) {
        return false;
    }
    if (Shared->Error) {
        std::rethrow_exception(Shared->Error);
    }
    Result = std::move(Shared->Value);
    return true;
}
