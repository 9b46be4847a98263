#pragma once
// The thin layer between windowed controls and the system's windows: real Win32 windows on
// Windows, numbered fake handles recorded into the fake log in the native build.

#include <cstdint>
#include <functional>
#include <string>

#include "vcl/Graphics.h"
#include "winapi/Handle.h"

class TWinControl;

// Window styles, with the system's values.
namespace WindowStyle {
constexpr std::uint32_t Popup = 0x80000000u;
constexpr std::uint32_t Child = 0x40000000u;
constexpr std::uint32_t Visible = 0x10000000u;
constexpr std::uint32_t ClipSiblings = 0x04000000u;
constexpr std::uint32_t ClipChildren = 0x02000000u;
constexpr std::uint32_t Caption = 0x00C00000u; // a title bar and a thin border
constexpr std::uint32_t SysMenu = 0x00080000u;
constexpr std::uint32_t MinimizeBox = 0x00020000u;
constexpr std::uint32_t ExToolWindow = 0x00000080u; // extended style: small caption, no taskbar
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
    Winapi::HWND WndParent = nullptr; // the parent's window; for a top-level one, its owner
    std::string WinClassName = "KorvanWindow";
    bool MainIcon = false; // give the window the executable's MAINICON
};

namespace WindowSystem {

// Makes the window (never visible at creation) and ties its messages to Control. Throws
// std::runtime_error when the system refuses.
Winapi::HWND NewWindow(const TCreateParams& Params, TWinControl* Control);
void DestroyWindow(Winapi::HWND Window);
void SetBounds(Winapi::HWND Window, int X, int Y, int Width, int Height);
void SetVisible(Winapi::HWND Window, bool Visible);
// Shows a window without taking the activation (the application's taskbar window).
void ShowNoActivate(Winapi::HWND Window);
// Marks the whole window for painting; the paint arrives through the message loop.
void Invalidate(Winapi::HWND Window);

// The outer size of a top-level window of that style with the given client size.
TSize WindowSizeForClient(const TCreateParams& Params, int ClientWidth, int ClientHeight);
// The primary display's size.
TSize ScreenSize();
// The size that Text (lines split at CR LF) takes in Font.
TSize MeasureText(const TFont& Font, const std::string& Text);

// A repeating timer; OnTick runs from the message loop only. Returns the timer's id.
std::uintptr_t ArmTimer(unsigned Interval, std::function<void()> OnTick);
void DisarmTimer(std::uintptr_t Id);

// Runs the message loop until PostQuit is handled.
void RunMessageLoop();
// Handles every message waiting now, without waiting for more.
void ProcessMessages();
void PostQuit();

} // namespace WindowSystem
