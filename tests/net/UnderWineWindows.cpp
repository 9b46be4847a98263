#include "UnderWine.h"

#include <windows.h>

bool RunningUnderWine() {
    const HMODULE Ntdll = GetModuleHandleA("ntdll.dll");
    // Only looked for, never called: no declaration of it, no type to get wrong.
    return Ntdll && GetProcAddress(Ntdll, "wine_get_version") != nullptr;
}
