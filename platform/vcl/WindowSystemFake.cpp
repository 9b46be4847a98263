// Native build: windows are numbers. Each event is recorded into the fake log so tests can see
// which windows were made, in which order, and under which parent.
#include "vcl/WindowSystem.h"

#include <cstdint>

#include "winapi/FakeLog.h"

namespace WindowSystem {

namespace {

long long AsNumber(Winapi::HWND Window) {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(Window));
}

} // namespace

Winapi::HWND NewWindow(const TCreateParams& Params, TWinControl* Control) {
    // Handles keep counting across log resets, so a live window never shares a number.
    static std::uintptr_t Next = 0x100;
    Winapi::Fake::ThrowIfFailing("CreateWindow");
    auto* Window = reinterpret_cast<Winapi::HWND>(Next);
    Next += 4;
    Winapi::Fake::Record({"CreateWindow",
                          Window,
                          {Params.Caption},
                          {AsNumber(Params.WndParent), Params.Style, Params.X, Params.Y,
                           Params.Width, Params.Height}});
    return Window;
}

void DestroyWindow(Winapi::HWND Window) {
    Winapi::Fake::Record({"DestroyWindow", Window, {}, {}});
}

void SetBounds(Winapi::HWND Window, int X, int Y, int Width, int Height) {}

void SetVisible(Winapi::HWND Window, bool Visible) {
    Winapi::Fake::Record({"SetVisible", Window, {}, {Visible ? 1 : 0}});
}

} // namespace WindowSystem
