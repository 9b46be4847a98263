// Windows: the wrappers forward to the system. Our header comes first: <windows.h> defines
// macros with the names of its constants.
#include "winapi/WinApi.h"

#include <windows.h>

#include <shellapi.h>

#include "winapi/DllSearch.h"
#include "winapi/ProcAddress.h"

namespace {

// The shell is loaded on the first call, not imported: the launch and an offer's link are the
// only callers, and loading shell32 (with what it pulls in) at start would delay the logo.
// Outside namespace Winapi, so that the name is the SDK's function and not our wrapper.
HMODULE Shell32() {
    static const auto Module = static_cast<HMODULE>(Winapi::LoadSystemLibrary("shell32.dll"));
    return Module;
}

decltype(ShellExecuteA)* LoadShellExecute() {
    static const auto Execute = KORVAN_PROC(Shell32(), ShellExecuteA);
    return Execute;
}

decltype(ShellExecuteW)* LoadShellExecuteW() {
    static const auto Execute = KORVAN_PROC(Shell32(), ShellExecuteW);
    return Execute;
}

// Windows' wchar_t is UTF-16: our char16_t texts pass through as they are.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");
const wchar_t* Wide(const char16_t* Text) {
    return reinterpret_cast<const wchar_t*>(Text);
}

} // namespace

namespace Winapi {

bool ShowWindow(HWND Window, int CmdShow) {
    return ::ShowWindow(static_cast<::HWND>(Window), CmdShow) != 0;
}

int MessageBoxA(HWND Owner, const char* Text, const char* Caption, unsigned Type) {
    return ::MessageBoxA(static_cast<::HWND>(Owner), Text, Caption, Type);
}

std::intptr_t ShellExecuteA(HWND Owner, const char* Operation, const char* File,
                            const char* Parameters, const char* Directory, int ShowCmd) {
    const auto Execute = LoadShellExecute();
    if (!Execute)
        return SE_ERR_DLLNOTFOUND;
    return reinterpret_cast<std::intptr_t>(
        Execute(static_cast<::HWND>(Owner), Operation, File, Parameters, Directory, ShowCmd));
}

int MessageBoxW(HWND Owner, const char16_t* Text, const char16_t* Caption, unsigned Type) {
    return ::MessageBoxW(static_cast<::HWND>(Owner), Wide(Text), Wide(Caption), Type);
}

std::intptr_t ShellExecuteW(HWND Owner, const char16_t* Operation, const char16_t* File,
                            const char16_t* Parameters, const char16_t* Directory, int ShowCmd) {
    const auto Execute = LoadShellExecuteW();
    if (!Execute)
        return SE_ERR_DLLNOTFOUND;
    return reinterpret_cast<std::intptr_t>(Execute(static_cast<::HWND>(Owner), Wide(Operation),
                                                   Wide(File), Wide(Parameters), Wide(Directory),
                                                   ShowCmd));
}

void Sleep(unsigned Milliseconds) {
    ::Sleep(Milliseconds);
}

} // namespace Winapi
