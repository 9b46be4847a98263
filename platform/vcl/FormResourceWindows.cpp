#include "vcl/FormResource.h"

#include <stdexcept>

#include <windows.h>

namespace {

// The resource compiler upper-cases resource names.
std::string ResourceName(const std::string& ClassName) {
    std::string Name;
    for (char C : ClassName)
        Name += (C >= 'a' && C <= 'z') ? char(C - 'a' + 'A') : C;
    return Name;
}

// The RCDATA resource of that name in Module; empty Found when there is none.
std::string ReadResource(HMODULE Module, const std::string& ClassName, bool& Found) {
    const std::string Name = ResourceName(ClassName);
    HRSRC Info = FindResourceA(Module, Name.c_str(), MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL Loaded = Info ? LoadResource(Module, Info) : nullptr;
    const void* Data = Loaded ? LockResource(Loaded) : nullptr;
    Found = Data != nullptr;
    return Found ? std::string(static_cast<const char*>(Data), SizeofResource(Module, Info))
                 : std::string();
}

} // namespace

std::string FindFormResource(const std::string& ClassName) {
    bool Found = false;
    std::string Bytes = ReadResource(GetModuleHandleA(nullptr), ClassName, Found);
    if (!Found)
        throw std::runtime_error("no stored form description for " + ClassName);
    return Bytes;
}

std::string FindFormResourceIn(const std::string& ExecutableFileName,
                               const std::string& ClassName) {
    // Mapped as data only: no code of it runs, nothing it imports is loaded, and the image
    // need not be of this process's kind.
    HMODULE Module = LoadLibraryExA(ExecutableFileName.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!Module)
        throw std::runtime_error("cannot read \"" + ExecutableFileName +
                                 "\" as an executable: error " + std::to_string(GetLastError()));
    bool Found = false;
    std::string Bytes;
    try {
        Bytes = ReadResource(Module, ClassName, Found);
    } catch (...) {
        FreeLibrary(Module);
        throw;
    }
    FreeLibrary(Module);
    if (!Found)
        throw std::runtime_error("\"" + ExecutableFileName +
                                 "\" holds no stored form description for " + ClassName);
    return Bytes;
}
