/*
 * Builds the one-shot signal on a manual-reset event, and starts detached work with CreateThread.
 * Each thread gets a heap copy of its work, which the thread deletes itself.
 */
#include "rtl/Threads.h"

#include <windows.h>

#include <stdexcept>
#include <string>

// A manual-reset event: it stays set, and setting and waiting order memory between the threads.
struct TSignal::TState {
    HANDLE Event = nullptr;
};

TSignal::TSignal() : FState(new TState) {
    FState->Event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Throwing here means the object never exists, so the destructor never closes a null handle.
    if (!FState->Event) {
        throw std::runtime_error("cannot create an event, error " +
                                 std::to_string(GetLastError()));
    }
}

TSignal::~TSignal() {
    CloseHandle(FState->Event);
}

void TSignal::Set() {
    SetEvent(FState->Event);
}

bool TSignal::IsSet() const {
    return WaitForSingleObject(FState->Event, 0) == WAIT_OBJECT_0;
}

bool TSignal::WaitFor(int TimeoutMs) {
    // A time-out of zero or less only polls the event: WaitFor(-5) checks once and returns.
    return WaitForSingleObject(FState->Event, TimeoutMs > 0 ? static_cast<DWORD>(TimeoutMs) : 0) ==
           WAIT_OBJECT_0;
}

void TSignal::Wait() {
    WaitForSingleObject(FState->Event, INFINITE);
}

namespace {

DWORD WINAPI RunDetached(LPVOID Parameter) {
    // The thread owns the heap function from here on and frees it when the work returns.
    const std::unique_ptr<std::function<void()>> Work(static_cast<std::function<void()>*>(Parameter));
    (*Work)();
    return 0;
}

} // namespace

void StartDetachedThread(std::function<void()> Work) {
    // On the heap because the work must outlive this call; once the thread starts, it takes
    // ownership.
    auto* Owned = new std::function<void()>(std::move(Work));
    HANDLE Thread = CreateThread(nullptr, 0, &RunDetached, Owned, 0, nullptr);
    if (!Thread) {
        const DWORD Error = GetLastError();
        // No thread took ownership, so the copy is freed here before the throw.
        delete Owned;
        throw std::runtime_error("cannot start a thread, error " + std::to_string(Error));
    }
    // Closing the handle does not stop the thread; it only drops a reference that nothing would
    // wait on.
    CloseHandle(Thread);
}
