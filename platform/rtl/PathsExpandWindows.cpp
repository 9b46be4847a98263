// Apart from PathsWindows.cpp: only the tools use it, and the launcher links no more than it needs.
#include <stdexcept>
#include <string>

#include "rtl/Paths.h"

#include <windows.h>

std::string ExpandFileName(const std::string& FileName) {
    std::string Buffer(MAX_PATH, '\0');
    for (;;) {
        const DWORD N = GetFullPathNameA(FileName.c_str(), static_cast<DWORD>(Buffer.size()),
                                         Buffer.data(), nullptr);
        if (N == 0)
            throw std::runtime_error("cannot expand \"" + FileName + "\", error " +
                                     std::to_string(GetLastError()));
        if (N < Buffer.size())
            return Buffer.substr(0, N);
        Buffer.resize(N);
    }
}
