#include "rtl/Files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& What, const std::string& Path, int Error) {
    throw EFileError(What + " \"" + Path + "\": " + std::strerror(Error));
}

class TFd {
public:
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    // Closes now and reports a failed close (a write that only fails on close).
    int Close() {
        const int R = ::close(FFd);
        FFd = -1;
        return R;
    }

private:
    int FFd;
};

} // namespace

bool FileExists(const std::string& Path) {
    struct stat St;
    return ::stat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

std::string ReadFileStart(const std::string& Path, std::size_t Count) {
    TFd File(::open(Path.c_str(), O_RDWR | O_CLOEXEC));
    if (File.Get() < 0)
        Fail("cannot open", Path, errno);
    std::string Bytes(Count, '\0');
    std::size_t Done = 0;
    while (Done < Count) {
        const ssize_t N = ::read(File.Get(), Bytes.data() + Done, Count - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            Fail("cannot read", Path, errno);
        if (N == 0)
            throw EFileError("file \"" + Path + "\" holds fewer than " + std::to_string(Count) +
                             " bytes");
        Done += static_cast<std::size_t>(N);
    }
    return Bytes;
}

namespace {

void WriteBesideAndRename(const std::string& Path, const std::string& Bytes) {
    const std::string Temp = Path + "." + std::to_string(::getpid()) + ".new";
    {
        TFd File(::open(Temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (File.Get() < 0)
            Fail("cannot create", Temp, errno);
        const ssize_t N = ::write(File.Get(), Bytes.data(), Bytes.size());
        const int WriteError = errno;
        if (N != static_cast<ssize_t>(Bytes.size()) || ::fsync(File.Get()) != 0 ||
            File.Close() != 0) {
            const int Error = N < 0 ? WriteError : errno;
            ::unlink(Temp.c_str());
            if (N >= 0 && N != static_cast<ssize_t>(Bytes.size()))
                throw EFileError("short write to \"" + Temp + "\"");
            Fail("cannot write", Temp, Error);
        }
    }
    if (::rename(Temp.c_str(), Path.c_str()) != 0) {
        const int Error = errno;
        ::unlink(Temp.c_str());
        Fail("cannot replace", Path, Error);
    }
}

void OverwriteInPlace(const std::string& Path, const std::string& Bytes) {
    TFd File(::open(Path.c_str(), O_RDWR | O_CLOEXEC));
    if (File.Get() < 0)
        Fail("cannot open", Path, errno);
    const ssize_t N = ::pwrite(File.Get(), Bytes.data(), Bytes.size(), 0);
    if (N < 0)
        Fail("cannot write", Path, errno);
    if (N != static_cast<ssize_t>(Bytes.size()))
        throw EFileError("short write to \"" + Path + "\"");
    if (::ftruncate(File.Get(), static_cast<off_t>(Bytes.size())) != 0 ||
        ::fsync(File.Get()) != 0 || File.Close() != 0)
        Fail("cannot write", Path, errno);
}

} // namespace

void WriteFileReplacing(const std::string& Path, const std::string& Bytes) {
    try {
        WriteBesideAndRename(Path, Bytes);
    } catch (const EFileError&) {
        if (!FileExists(Path))
            throw;
        OverwriteInPlace(Path, Bytes);
    }
}
