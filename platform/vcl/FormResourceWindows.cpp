#include "vcl/FormResource.h"

#include <stdexcept>

#include <windows.h>

std::string FindFormResource(const std::string& ClassName) {
    std::string Name;
    for (char C : ClassName)
        Name += (C >= 'a' && C <= 'z') ? char(C - 'a' + 'A') : C;
    HMODULE Module = GetModuleHandleA(nullptr);
    HRSRC Info = FindResourceA(Module, Name.c_str(), MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL Loaded = Info ? LoadResource(Module, Info) : nullptr;
    const void* Data = Loaded ? LockResource(Loaded) : nullptr;
    if (!Data)
        throw std::runtime_error("no stored form description for " + ClassName);
    return std::string(static_cast<const char*>(Data), SizeofResource(Module, Info));
}
