#include "UnderWine.h"

#include <windows.h>

bool RunningUnderWine() {
    const HMODULE Ntdll = GetModuleHandleA("ntdll.dll");
    return Ntdll && GetProcAddress(Ntdll, "wine_get_version") != nullptr;
}
