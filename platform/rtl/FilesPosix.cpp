#include "rtl/Files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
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

// One aside name per stamp, used by every run: a run killed between creating it and the rename,
// or a folder that takes new files but lets none be removed (an append-only one), leaves at most
// this one file, and the next write overwrites and uses it.
std::string AsideName(const std::string& Path) {
    return Path + ".new";
}

void WriteAll(int Fd, const std::string& Path, const std::string& Bytes) {
    const ssize_t N = ::pwrite(Fd, Bytes.data(), Bytes.size(), 0);
    if (N < 0)
        Fail("cannot write", Path, errno);
    if (N != static_cast<ssize_t>(Bytes.size()))
        throw EFileError("short write to \"" + Path + "\"");
}

// On the disk before the call returns: a stamp that a power cut leaves empty would stop every
// query until it is removed.
void FlushAndClose(TFd& File, const std::string& Path) {
    if (::fsync(File.Get()) != 0 || File.Close() != 0)
        Fail("cannot write", Path, errno);
}

// Takes the aside file for this run alone. The lock stays held until the rename is done, so a
// run that finds it taken (another run is writing it) gives up on the aside file, and a run that
// gets the lock only after the rename sees that the name no longer leads to its file.
void LockAside(const TFd& File, const std::string& Aside) {
    if (::flock(File.Get(), LOCK_EX | LOCK_NB) != 0)
        Fail("cannot lock", Aside, errno);
    struct stat Held, Named;
    if (::fstat(File.Get(), &Held) != 0 || ::lstat(Aside.c_str(), &Named) != 0 ||
        Held.st_dev != Named.st_dev || Held.st_ino != Named.st_ino)
        throw EFileError("\"" + Aside + "\" was moved away by another writer");
}

// Gives the new file the replaced stamp's owner and permissions, as rewriting it in place would
// keep them; a stamp we cannot give them to (owned by another user) is rewritten in place.
void KeepOwnerAndMode(const TFd& File, const std::string& Aside, const struct stat& Old) {
    struct stat New;
    if (::fstat(File.Get(), &New) != 0)
        Fail("cannot inspect", Aside, errno);
    if ((New.st_uid != Old.st_uid || New.st_gid != Old.st_gid) &&
        ::fchown(File.Get(), Old.st_uid, Old.st_gid) != 0)
        Fail("cannot give the stamp's owner to", Aside, errno);
    if (::fchmod(File.Get(), Old.st_mode & 07777) != 0)
        Fail("cannot give the stamp's mode to", Aside, errno);
}

void WriteBesideAndRename(const std::string& Path, const std::string& Bytes) {
    struct stat Old;
    const bool Replaces = ::stat(Path.c_str(), &Old) == 0 && S_ISREG(Old.st_mode);
    const std::string Aside = AsideName(Path);
    TFd File(::open(Aside.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (File.Get() < 0)
        Fail("cannot create", Aside, errno);
    LockAside(File, Aside);
    try {
        if (::ftruncate(File.Get(), 0) != 0)
            Fail("cannot write", Aside, errno);
        WriteAll(File.Get(), Aside, Bytes);
        if (Replaces)
            KeepOwnerAndMode(File, Aside, Old);
        if (::fsync(File.Get()) != 0)
            Fail("cannot write", Aside, errno);
        if (::rename(Aside.c_str(), Path.c_str()) != 0)
            Fail("cannot replace", Path, errno);
    } catch (const EFileError&) {
        // Still ours while the lock is held.
        ::unlink(Aside.c_str());
        throw;
    }
    if (File.Close() != 0)
        Fail("cannot write", Aside, errno);
}

// The first stamp, made directly where no aside file can be (its name too long for the path
// limit, for one). An empty or short file would stop every query until removed, so one whose
// write fails is deleted again.
void CreateDirectly(const std::string& Path, const std::string& Bytes) {
    TFd File(::open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (File.Get() < 0)
        Fail("cannot create", Path, errno);
    try {
        WriteAll(File.Get(), Path, Bytes);
        FlushAndClose(File, Path);
    } catch (const EFileError&) {
        ::unlink(Path.c_str());
        throw;
    }
}

// Overwritten from its start and only then cut to length, so it is never short.
void OverwriteInPlace(const std::string& Path, const std::string& Bytes) {
    TFd File(::open(Path.c_str(), O_RDWR | O_CLOEXEC));
    if (File.Get() < 0)
        Fail("cannot open", Path, errno);
    WriteAll(File.Get(), Path, Bytes);
    if (::ftruncate(File.Get(), static_cast<off_t>(Bytes.size())) != 0)
        Fail("cannot write", Path, errno);
    FlushAndClose(File, Path);
}

} // namespace

void WriteFileReplacing(const std::string& Path, const std::string& Bytes) {
    try {
        WriteBesideAndRename(Path, Bytes);
    } catch (const EFileError&) {
        if (FileExists(Path))
            OverwriteInPlace(Path, Bytes);
        else
            CreateDirectly(Path, Bytes);
    }
}
