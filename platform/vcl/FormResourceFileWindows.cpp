// Kept apart from FormResourceWindows.cpp, so that only the tools that read other executables
// link it.
#include "vcl/FormResource.h"

#include <stdexcept>

#include "FormResourceWindows.h"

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
        Found = ReadFormResourceOf(Module, ClassName, Bytes);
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
