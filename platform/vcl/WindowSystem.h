#pragma once
// The thin layer between windowed controls and the system's windows: real Win32 windows on
// Windows, numbered fake handles recorded into the fake log in the native build.

#include <cstdint>
#include <string>

#include "winapi/Handle.h"

class TWinControl;

// Window styles, with the system's values.
namespace WindowStyle {
constexpr std::uint32_t Popup = 0x80000000u;
constexpr std::uint32_t Child = 0x40000000u;
constexpr std::uint32_t Visible = 0x10000000u;
constexpr std::uint32_t ClipSiblings = 0x04000000u;
constexpr std::uint32_t ClipChildren = 0x02000000u;
} // namespace WindowStyle

// What a control asks for when its window is made; controls adjust it in CreateParams.
struct TCreateParams {
    std::string Caption;
    std::uint32_t Style = 0;
    std::uint32_t ExStyle = 0;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    Winapi::HWND WndParent = nullptr; // the parent's window, nullptr for a top-level window
};

namespace WindowSystem {

// Makes the window (never visible at creation) and ties its messages to Control. Throws
// std::runtime_error when the system refuses.
Winapi::HWND NewWindow(const TCreateParams& Params, TWinControl* Control);
void DestroyWindow(Winapi::HWND Window);
void SetBounds(Winapi::HWND Window, int X, int Y, int Width, int Height);
void SetVisible(Winapi::HWND Window, bool Visible);

} // namespace WindowSystem
