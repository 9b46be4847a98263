/*
 * Reads the executable's path from the /proc/self/exe link, and says which character separates a
 * path's folders.
 */
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "rtl/PathsSystem.h"

std::string SystemModuleFileName() {
    std::string Buffer(256, '\0');
    for (;;) {
        // readlink writes no terminator and cuts a long path silently. A result that fills the
        // buffer (256 of 256) may therefore be cut, so the buffer doubles and the link is read
        // again.
        const ssize_t N = readlink("/proc/self/exe", Buffer.data(), Buffer.size());
        if (N < 0)
            throw std::runtime_error(std::string("cannot read the executable's path: ") +
                                     std::strerror(errno));
        if (static_cast<std::size_t>(N) < Buffer.size())
            return Buffer.substr(0, static_cast<std::size_t>(N));
        Buffer.resize(Buffer.size() * 2);
    }
}

bool IsPathDelimiter(char C) {
    return C == '/';
}
