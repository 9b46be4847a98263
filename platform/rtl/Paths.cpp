/*
 * Gives the executable's path, from a test override when one is set and otherwise from the system.
 * It also cuts a path down to its folder part, using the system's delimiter test.
 */
#include "rtl/Paths.h"

#include "rtl/PathsSystem.h"
#include "rtl/PathsTesting.h"

namespace {

std::string& Override() {
    static std::string Path;
    return Path;
}

} // namespace

void SetModuleFileNameForTests(const std::string& Path) {
    Override() = Path;
}

std::string ModuleFileName() {
    return Override().empty() ? SystemModuleFileName() : Override();
}

std::string ExtractFilePath(const std::string& FileName) {
    // Scans back from the end: "/a/b.txt" stops at the second slash and gives "/a/".
    for (std::size_t I = FileName.size(); I > 0; --I)
        if (IsPathDelimiter(FileName[I - 1]))
            return FileName.substr(0, I);
    return std::string();
}
