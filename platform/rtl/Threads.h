#pragma once
// The few threading tools the platform layer needs, over the system's own calls: the Windows
// product links none of the standard library's thread support (which would bring the POSIX
// thread library into a program that otherwise needs only kernel32).

#include <functional>
#include <memory>

// An event that happens once: set by one thread, waited for by others. What the setter wrote
// before Set is seen by every thread that has waited for it.
class TSignal {
public:
    TSignal();
    ~TSignal();
    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;

    void Set();
    bool IsSet() const;
    // True once set; false when TimeoutMs passed first.
    bool WaitFor(int TimeoutMs);
    void Wait();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// Runs Work on a thread of its own that nobody waits for; Work must not throw. Throws
// std::runtime_error when the system refuses the thread.
void StartDetachedThread(std::function<void()> Work);
