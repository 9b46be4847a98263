// Windows: the wrappers forward to the system. Our header comes first: <windows.h> defines
// macros with the names of its constants.
#include "winapi/WinApi.h"

#include <windows.h>

#include <shellapi.h>

namespace Winapi {

bool ShowWindow(HWND Window, int CmdShow) {
    return ::ShowWindow(static_cast<::HWND>(Window), CmdShow) != 0;
}

int MessageBoxA(HWND Owner, const char* Text, const char* Caption, unsigned Type) {
    return ::MessageBoxA(static_cast<::HWND>(Owner), Text, Caption, Type);
}

std::intptr_t ShellExecuteA(HWND Owner, const char* Operation, const char* File,
                            const char* Parameters, const char* Directory, int ShowCmd) {
    return reinterpret_cast<std::intptr_t>(::ShellExecuteA(static_cast<::HWND>(Owner), Operation,
                                                           File, Parameters, Directory, ShowCmd));
}

void Sleep(unsigned Milliseconds) {
    ::Sleep(Milliseconds);
}

} // namespace Winapi
