/*
 * Windows build's lookup: finds the RCDATA resource named after the class in the running
 * executable itself and copies its bytes out.
 */
#include "vcl/FormResource.h"

#include <stdexcept>

#include "FormResourceWindows.h"

bool ReadFormResourceOf(HMODULE Module, const std::string& ClassName, std::string& Bytes) {
    std::string Name;
    for (char C : ClassName)
        Name += (C >= 'a' && C <= 'z') ? char(C - 'a' + 'A') : C;
    HRSRC Info = FindResourceA(Module, Name.c_str(), MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL Loaded = Info ? LoadResource(Module, Info) : nullptr;
    const void* Data = Loaded ? LockResource(Loaded) : nullptr;
    if (!Data)
        return false;
    // Copied into Bytes, so the result does not depend on the module's mapped memory; the size
    // comes from the resource entry.
    Bytes.assign(static_cast<const char*>(Data), SizeofResource(Module, Info));
    return true;
}

std::string FindFormResource(const std::string& ClassName) {
    std::string Bytes;
    // GetModuleHandleA(nullptr) is the executable's own module, not any DLL.
    if (!ReadFormResourceOf(GetModuleHandleA(nullptr), ClassName, Bytes))
        throw std::runtime_error("no stored form description for " + ClassName);
    return Bytes;
}
