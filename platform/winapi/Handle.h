#pragma once
// The window handle type shared by the Win32 wrappers and the VCL, kept apart from WinApi.h so
// that files which also include <windows.h> are not hit by its constant macros.

namespace Winapi {

using HWND = void*;

} // namespace Winapi
