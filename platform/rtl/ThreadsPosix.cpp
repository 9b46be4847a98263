/*
 * Builds the one-shot signal on a mutex, a condition variable and a flag, and starts detached work
 * on std::thread. Every member reads or writes the flag only under the lock.
 */
#include "rtl/Threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct TSignal::TState {
    // Mutable so that the const IsSet can still lock it.
    mutable std::mutex Lock;
    std::condition_variable Changed;
    bool Set = false;
};

TSignal::TSignal() : FState(new TState) {}

TSignal::~TSignal() = default;

void TSignal::Set() {
    std::lock_guard<std::mutex> Guard(FState->Lock);
    FState->Set = true;
    // The flag is set under the lock, so a waiter between its check and its wait cannot miss the
    // notify.
    FState->Changed.notify_all();
}

bool TSignal::IsSet() const {
    std::lock_guard<std::mutex> Guard(FState->Lock);
    return FState->Set;
}

bool TSignal::WaitFor(int TimeoutMs) {
    std::unique_lock<std::mutex> Guard(FState->Lock);
    // The predicate absorbs wake-ups that come without a Set, and it gives the flag's value when
    // the time runs out.
    return FState->Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                                    [this] { return FState->Set; });
}

void TSignal::Wait() {
    std::unique_lock<std::mutex> Guard(FState->Lock);
    FState->Changed.wait(Guard, [this] { return FState->Set; });
}

void StartDetachedThread(std::function<void()> Work) {
    std::thread(std::move(Work)).detach();
}
