/*
 * Makes a path absolute by putting the current folder in front of it. An absolute path comes back
 * unchanged, and nothing like "." or ".." is resolved.
 */
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "rtl/Paths.h"

std::string ExpandFileName(const std::string& FileName) {
    if (!FileName.empty() && FileName[0] == '/')
        return FileName;
    std::string Buffer(256, '\0');
    // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles (256, 512,
    // 1024) until the folder fits.
    while (!::getcwd(Buffer.data(), Buffer.size())) {
        if (errno != ERANGE)
            throw std::runtime_error(std::string("cannot read the current folder: ") +
                                     std::strerror(errno));
        Buffer.resize(Buffer.size() * 2);
    }
    return std::string(Buffer.c_str()) + "/" + FileName;
}
