/*
 * Asks Windows for the running executable's path, growing the buffer until the path fits, and
 * names the delimiters that end a folder part.
 */
#include <stdexcept>
#include <string>

#include "rtl/PathsSystem.h"

#include <windows.h>

std::string SystemModuleFileName() {
    std::string Buffer(MAX_PATH, '\0');
    for (;;) {
        const DWORD N =
            GetModuleFileNameA(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
        if (N == 0)
            throw std::runtime_error("cannot read the executable's path, error " +
                                     std::to_string(GetLastError()));
        // A cut path comes back as the full buffer size, so only N below it is whole; 260 of 260
        // doubles the buffer to 520.
        if (N < Buffer.size())
            return Buffer.substr(0, N);
        Buffer.resize(Buffer.size() * 2);
    }
}

bool IsPathDelimiter(char C) {
    return C == '\\' || C == ':';
}
