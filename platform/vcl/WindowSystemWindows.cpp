// Windows: one registered window class for every windowed control; a window's messages go to
// its control first (WindowMessage), then to the system's default handling.
#include "vcl/WindowSystem.h"

#include <stdexcept>
#include <string>

#include "vcl/Controls.h"

#include <windows.h>

namespace {

const char* const ClassName = "KorvanWindow";

LRESULT CALLBACK WindowProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_NCCREATE) {
        auto* Create = reinterpret_cast<CREATESTRUCTA*>(LParam);
        SetWindowLongPtrA(Window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    auto* Control = reinterpret_cast<TWinControl*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
    std::intptr_t Result = 0;
    if (Control && Control->WindowMessage(Msg, WParam, LParam, Result))
        return Result;
    return DefWindowProcA(Window, Msg, WParam, LParam);
}

void RegisterClassOnce() {
    static bool Registered = false;
    if (Registered)
        return;
    WNDCLASSEXA Class{};
    Class.cbSize = sizeof(Class);
    Class.style = CS_HREDRAW | CS_VREDRAW;
    Class.lpfnWndProc = WindowProc;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = ClassName;
    if (!RegisterClassExA(&Class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("cannot register the window class, error " +
                                 std::to_string(GetLastError()));
    Registered = true;
}

} // namespace

namespace WindowSystem {

Winapi::HWND NewWindow(const TCreateParams& Params, TWinControl* Control) {
    RegisterClassOnce();
    HWND Window = CreateWindowExA(Params.ExStyle, ClassName, Params.Caption.c_str(),
                                  Params.Style & ~WindowStyle::Visible, Params.X, Params.Y,
                                  Params.Width, Params.Height, static_cast<HWND>(Params.WndParent),
                                  nullptr, GetModuleHandleA(nullptr), Control);
    if (!Window)
        throw std::runtime_error("cannot create a window, error " + std::to_string(GetLastError()));
    return Window;
}

void DestroyWindow(Winapi::HWND Window) {
    // The control is going: its window must not call back into it any more.
    SetWindowLongPtrA(static_cast<HWND>(Window), GWLP_USERDATA, 0);
    ::DestroyWindow(static_cast<HWND>(Window));
}

void SetBounds(Winapi::HWND Window, int X, int Y, int Width, int Height) {
    SetWindowPos(static_cast<HWND>(Window), nullptr, X, Y, Width, Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetVisible(Winapi::HWND Window, bool Visible) {
    ::ShowWindow(static_cast<HWND>(Window), Visible ? SW_SHOW : SW_HIDE);
}

} // namespace WindowSystem
