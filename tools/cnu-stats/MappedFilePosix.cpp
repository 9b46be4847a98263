#include "MappedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

TMappedFile::TMappedFile(const std::string& Path) {
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        throw std::runtime_error(Path + ": " + std::strerror(errno));
    struct stat Info;
    if (fstat(Fd, &Info) != 0) {
        const int Error = errno;
        close(Fd);
        throw std::runtime_error(Path + ": " + std::strerror(Error));
    }
    if (!S_ISREG(Info.st_mode)) {
        close(Fd);
        throw std::runtime_error(Path + ": not a regular file");
    }
    FSize = static_cast<std::size_t>(Info.st_size);
    if (FSize > 0) {
        void* Data = mmap(nullptr, FSize, PROT_READ, MAP_PRIVATE | MAP_POPULATE, Fd, 0);
        if (Data == MAP_FAILED) {
            const int Error = errno;
            close(Fd);
            throw std::runtime_error(Path + ": " + std::strerror(Error));
        }
        // One pass from start to end: let the kernel read ahead (and map it all at once above:
        // a fault per page costs more than the parse of its lines in a virtual machine).
        madvise(Data, FSize, MADV_SEQUENTIAL);
        FData = static_cast<const char*>(Data);
    }
    close(Fd);
}

TMappedFile::~TMappedFile() {
    if (FData)
        munmap(const_cast<char*>(FData), FSize);
}
