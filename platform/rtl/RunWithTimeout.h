#pragma once
// Runs a blocking call that has no time-out of its own (name resolution) on a helper thread, and
// stops waiting for it after a while. The thread is detached and owns its share of the state, so a
// call that returns late only finishes and frees it; nothing waits for it.

#include "rtl/Threads.h"

#include <exception>
#include <memory>
#include <utility>

// True with Result set when Work finished within TimeoutMs; rethrows what Work threw.
template <class T, class TWork> bool RunWithTimeout(TWork Work, int TimeoutMs, T& Result) {
    // Value and Error are written by the helper before Done is set, and read here only after.
    struct TShared {
        TSignal Done;
        T Value;
        std::exception_ptr Error;
    };
    auto Shared = std::make_shared<TShared>();
    StartDetachedThread([Shared, Work = std::move(Work)]() mutable {
        try {
            Shared->Value = Work();
        } catch (...) {
            Shared->Error = std::current_exception();
        }
        Shared->Done.Set();
    });

    if (!Shared->Done.WaitFor(TimeoutMs)) {
        return false;
    }
    if (Shared->Error) {
        std::rethrow_exception(Shared->Error);
    }
    Result = std::move(Shared->Value);
    return true;
}
