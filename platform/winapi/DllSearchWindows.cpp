#include "winapi/DllSearch.h"

#include <string>

#include <windows.h>

#include "winapi/ProcAddress.h"

namespace Winapi {

namespace {

constexpr DWORD SearchSystem32 = 0x00000800; // LOAD_LIBRARY_SEARCH_SYSTEM32

} // namespace

void RestrictDllSearchToSystemFolder() {
    // Looked up, not imported: a system without it must still start. mingw's libloaderapi.h
    // declares it whatever _WIN32_WINNT says, so its type is the SDK's.
    const auto SetDefault =
        KORVAN_PROC(GetModuleHandleA("kernel32.dll"), SetDefaultDllDirectories);
    if (!SetDefault || !SetDefault(SearchSystem32))
        SetDllDirectoryA("");
}

void* LoadSystemLibrary(const char* Name) {
    char Folder[MAX_PATH];
    UINT Length = GetSystemDirectoryA(Folder, MAX_PATH);
    if (Length == 0 || Length >= MAX_PATH)
        return nullptr;
    std::string Path = std::string(Folder, Length) + "\\" + Name;
    // The flag keeps the DLL's own dependencies (ole32's combase, say) to the system folder too;
    // a system without it refuses the flag, and then they are looked for beside the DLL first.
    HMODULE Module = LoadLibraryExA(Path.c_str(), nullptr, SearchSystem32);
    if (!Module && GetLastError() == ERROR_INVALID_PARAMETER)
        Module = LoadLibraryExA(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return Module;
}

} // namespace Winapi
