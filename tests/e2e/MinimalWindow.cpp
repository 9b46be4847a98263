// The reference for the start-up figure: the least Win32 program that puts one window on screen
// (300 x 100 client area, like the splash) and ends itself a second later.
#include <windows.h>

namespace {

LRESULT CALLBACK Proc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_TIMER)
        PostQuitMessage(0);
    return DefWindowProcA(Window, Msg, WParam, LParam);
}

} // namespace

int main() {
    WNDCLASSA Class{};
    Class.lpfnWndProc = Proc;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    Class.lpszClassName = "MinimalWindow";
    RegisterClassA(&Class);
    RECT Rect{0, 0, 300, 100};
    AdjustWindowRectEx(&Rect, WS_POPUP | WS_CAPTION, FALSE, WS_EX_TOOLWINDOW);
    HWND Window = CreateWindowExA(WS_EX_TOOLWINDOW, Class.lpszClassName, "", WS_POPUP | WS_CAPTION,
                                  100, 100, Rect.right - Rect.left, Rect.bottom - Rect.top, nullptr,
                                  nullptr, Class.hInstance, nullptr);
    ShowWindow(Window, SW_SHOW);
    UpdateWindow(Window);
    SetTimer(Window, 1, 1000, nullptr);
    MSG Msg;
    while (GetMessageA(&Msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&Msg);
    return 0;
}
