// Windows: the wrappers forward to the system. Our header comes first: <windows.h> defines
// macros with the names of its constants.
#include "winapi/WinApi.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>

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

// UTF-8 as the system's UTF-16, by the system's own conversion (no string class: the static
// runtime would bring its whole wide string code into the launcher). A null text stays null.
std::unique_ptr<wchar_t[]> Wide(const char* Text) {
    if (!Text)
        return nullptr;
    const int Length = MultiByteToWideChar(CP_UTF8, 0, Text, -1, nullptr, 0);
    auto Out = std::make_unique<wchar_t[]>(Length > 0 ? Length : 1);
    if (Length > 0)
        MultiByteToWideChar(CP_UTF8, 0, Text, -1, Out.get(), Length);
    return Out;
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

int MessageBoxUtf8(HWND Owner, const char* Text, const char* Caption, unsigned Type) {
    return ::MessageBoxW(static_cast<::HWND>(Owner), Wide(Text).get(), Wide(Caption).get(), Type);
}

std::intptr_t ShellExecuteUtf8(HWND Owner, const char* Operation, const char* File,
                               const char* Parameters, const char* Directory, int ShowCmd) {
    const auto Execute = LoadShellExecuteW();
    if (!Execute)
        return SE_ERR_DLLNOTFOUND;
    return reinterpret_cast<std::intptr_t>(
        Execute(static_cast<::HWND>(Owner), Wide(Operation).get(), Wide(File).get(),
                Wide(Parameters).get(), Wide(Directory).get(), ShowCmd));
}

void Sleep(unsigned Milliseconds) {
    ::Sleep(Milliseconds);
}

} // namespace Winapi
