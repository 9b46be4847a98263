#pragma once
// The Win32 calls the product makes. On Windows they forward to the system; the native build
// records them into the shared fake log (FakeLog.h) instead. Include this header before
// <windows.h>, whose macros of the same names would otherwise replace the constants below.

#include <cstdint>

#include "winapi/Handle.h"

namespace Winapi {

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_RIGHT = 0x80000;
constexpr unsigned MB_RTLREADING = 0x100000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

bool ShowWindow(HWND Window, int CmdShow);
int MessageBoxA(HWND Owner, const char* Text, const char* Caption, unsigned Type);
// Returns the shell's result code (greater than 32 on success).
std::intptr_t ShellExecuteA(HWND Owner, const char* Operation, const char* File,
                            const char* Parameters, const char* Directory, int ShowCmd);
// The same for UTF-8 texts (valid UTF-8: callers check), through the system's wide-character
// calls MessageBoxW and ShellExecuteW, so characters outside the user's code page survive.
int MessageBoxUtf8(HWND Owner, const char* Text, const char* Caption, unsigned Type);
std::intptr_t ShellExecuteUtf8(HWND Owner, const char* Operation, const char* File,
                               const char* Parameters, const char* Directory, int ShowCmd);
void Sleep(unsigned Milliseconds);

} // namespace Winapi
