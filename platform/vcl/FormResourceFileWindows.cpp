// Kept apart from FormResourceWindows.cpp, so that only the tools that read other executables
// link it.
#include "vcl/FormResource.h"

#include <cstdint>
#include <stdexcept>

#include <windows.h>

namespace {

// A form description is a few kilobytes; anything near this is a forged or broken resource
// directory, not a form.
const DWORD MaxFormResourceSize = 1024 * 1024;

// Whether the Size bytes at Data lie inside the view that LoadLibraryEx mapped for Module, every
// page of them readable. The resource directory is the other file's own: its offset and size are
// whatever that file says, and a size beyond the view would have the copy read past it.
bool InsideMapping(HMODULE Module, const void* Data, DWORD Size) {
    // A module loaded as data has its view's address with a low bit or two set as its handle.
    const std::uintptr_t View = reinterpret_cast<std::uintptr_t>(Module) & ~std::uintptr_t{3};
    std::uintptr_t At = reinterpret_cast<std::uintptr_t>(Data);
    const std::uintptr_t End = At + Size;
    if (End < At)
        return false;
    while (At < End) {
        MEMORY_BASIC_INFORMATION Region;
        if (VirtualQuery(reinterpret_cast<const void*>(At), &Region, sizeof Region) !=
            sizeof Region)
            return false;
        const DWORD ReadableKinds = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                    PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                    PAGE_EXECUTE_WRITECOPY;
        const bool Readable = Region.State == MEM_COMMIT && (Region.Protect & ReadableKinds) &&
                              !(Region.Protect & PAGE_GUARD);
        if (reinterpret_cast<std::uintptr_t>(Region.AllocationBase) != View || !Readable)
            return false;
        At = reinterpret_cast<std::uintptr_t>(Region.BaseAddress) + Region.RegionSize;
    }
    return true;
}

// The RCDATA resource named after ClassName, upper-cased as the resource compiler stores it (as
// the launcher finds its own), with its place and size checked before anything is copied.
bool ReadCheckedFormResource(HMODULE Module, const std::string& ExecutableFileName,
                             const std::string& ClassName, std::string& Bytes) {
    std::string Name;
    for (char C : ClassName)
        Name += (C >= 'a' && C <= 'z') ? char(C - 'a' + 'A') : C;
    HRSRC Info = FindResourceA(Module, Name.c_str(), MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL Loaded = Info ? LoadResource(Module, Info) : nullptr;
    const void* Data = Loaded ? LockResource(Loaded) : nullptr;
    if (!Data)
        return false;
    const DWORD Size = SizeofResource(Module, Info);
    const std::string What = "\"" + ExecutableFileName + "\": its stored form description for " +
                             ClassName + " claims " + std::to_string(Size) + " bytes, ";
    if (Size > MaxFormResourceSize)
        throw std::runtime_error(What + "more than the " + std::to_string(MaxFormResourceSize) +
                                 " a form description may have");
    if (!InsideMapping(Module, Data, Size))
        throw std::runtime_error(What + "reaching beyond the mapped file");
    Bytes.assign(static_cast<const char*>(Data), Size);
    return true;
}

} // namespace

std::string FindFormResourceIn(const std::string& ExecutableFileName,
                               const std::string& ClassName) {
    // Mapped as data only: no code of it runs, nothing it imports is loaded, and the image
    // need not be of this process's kind.
    HMODULE Module = LoadLibraryExA(ExecutableFileName.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!Module)
        throw std::runtime_error("cannot read \"" + ExecutableFileName +
                                 "\" as an executable: error " + std::to_string(GetLastError()));
    std::string Bytes;
    bool Found = false;
    try {
        Found = ReadCheckedFormResource(Module, ExecutableFileName, ClassName, Bytes);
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
