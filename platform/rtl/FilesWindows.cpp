#include "rtl/Files.h"

#include <windows.h>

namespace {

[[noreturn]] void Fail(const std::string& What, const std::string& Path, DWORD Error) {
    throw EFileError(What + " \"" + Path + "\": error " + std::to_string(Error));
}

class THandle {
public:
    explicit THandle(HANDLE H) : FHandle(H) {}
    ~THandle() {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }
    bool Close() {
        const BOOL Ok = CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
        return Ok != 0;
    }

private:
    HANDLE FHandle;
};

HANDLE OpenShared(const std::string& Path, DWORD Disposition) {
    return CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, Disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

bool FileExists(const std::string& Path) {
    const DWORD Attributes = GetFileAttributesA(Path.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadFileStart(const std::string& Path, std::size_t Count) {
    THandle File(OpenShared(Path, OPEN_EXISTING));
    if (File.Get() == INVALID_HANDLE_VALUE)
        Fail("cannot open", Path, GetLastError());
    std::string Bytes(Count, '\0');
    std::size_t Done = 0;
    while (Done < Count) {
        DWORD N = 0;
        if (!ReadFile(File.Get(), Bytes.data() + Done, static_cast<DWORD>(Count - Done), &N,
                      nullptr))
            Fail("cannot read", Path, GetLastError());
        if (N == 0)
            throw EFileError("file \"" + Path + "\" holds fewer than " + std::to_string(Count) +
                             " bytes");
        Done += N;
    }
    return Bytes;
}

namespace {

// One aside name per stamp, used by every run: a run killed between creating it and the rename,
// or a folder that takes new files but lets none be deleted, leaves at most this one file, and
// the next write overwrites and uses it.
std::string AsideName(const std::string& Path) {
    return Path + ".new";
}

void WriteAll(THandle& File, const std::string& Path, const std::string& Bytes) {
    DWORD N = 0;
    if (!WriteFile(File.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &N, nullptr))
        Fail("cannot write", Path, GetLastError());
    if (N != Bytes.size())
        throw EFileError("short write to \"" + Path + "\"");
}

// On the disk before the call returns: a stamp that a power cut leaves empty would stop every
// query until it is removed.
void FlushAndClose(THandle& File, const std::string& Path) {
    if (!FlushFileBuffers(File.Get()) || !File.Close())
        Fail("cannot write", Path, GetLastError());
}

// Fills a file this call created and closes it; removes it again when that fails. The handle is
// closed before the delete: our own open handle, which does not share deleting, would make the
// delete fail and leave the file behind.
void FillNewFile(THandle& File, const std::string& Path, const std::string& Bytes) {
    try {
        WriteAll(File, Path, Bytes);
        FlushAndClose(File, Path);
    } catch (const EFileError&) {
        if (File.Get() != INVALID_HANDLE_VALUE)
            File.Close();
        DeleteFileA(Path.c_str());
        throw;
    }
}

// Whether the stamp can be replaced now, and the aside file made to look like it. A stamp that
// another process holds open without sharing deleting cannot be: asked anyway, some systems'
// ReplaceFileA leaves a temporary file of its own behind each time. The attributes (hidden,
// archive, ...) are the stamp's own, as an in-place rewrite keeps them; ReplaceFileA is meant to
// carry them over too, but not every system's does.
bool Replaceable(const std::string& Path, const std::string& Aside, DWORD& Error) {
    THandle Probe(CreateFileA(Path.c_str(), DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (Probe.Get() == INVALID_HANDLE_VALUE) {
        Error = GetLastError();
        return false;
    }
    const DWORD Attributes = GetFileAttributesA(Path.c_str());
    const DWORD Carried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (Attributes == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesA(Aside.c_str(), (Attributes & Carried) ? Attributes & Carried
                                                                  : FILE_ATTRIBUTE_NORMAL)) {
        Error = GetLastError();
        return false;
    }
    return true;
}

void WriteBesideAndReplace(const std::string& Path, const std::string& Bytes) {
    const std::string Aside = AsideName(Path);
    {
        // A hidden or system file left by an earlier run would make CREATE_ALWAYS fail.
        SetFileAttributesA(Aside.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Shares nothing while it is written: another run that wants the same aside file fails
        // to open it (and rewrites the stamp in place), and cannot empty it under our feet. As a
        // rename must open it too, a run cannot move in a file that another is still writing.
        THandle File(CreateFileA(Aside.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (File.Get() == INVALID_HANDLE_VALUE)
            Fail("cannot create", Aside, GetLastError());
        FillNewFile(File, Aside, Bytes);
    }
    DWORD Error = ERROR_SUCCESS;
    if (FileExists(Path)) {
        if (!Replaceable(Path, Aside, Error)) {
            DeleteFileA(Aside.c_str());
            Fail("cannot replace", Path, Error);
        }
        // ReplaceFileA keeps the stamp's security and creation time, as rewriting it in place
        // would; a plain move would give it the aside file's.
        if (ReplaceFileA(Path.c_str(), Aside.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                         nullptr, nullptr))
            return;
        Error = GetLastError();
        if (FileExists(Path)) {
            DeleteFileA(Aside.c_str());
            Fail("cannot replace", Path, Error);
        }
        // Some failures of ReplaceFileA remove the stamp and leave the new file under its aside
        // name: move it in as for a first stamp.
    }
    // The first stamp: nothing to keep. Never replaces a stamp that another run made meanwhile.
    if (!MoveFileExA(Aside.c_str(), Path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        Error = GetLastError();
        DeleteFileA(Aside.c_str());
        Fail("cannot move into place", Path, Error);
    }
}

// The first stamp, made directly where no aside file can be (its name too long for the path
// limit, for one). An empty or short file would stop every query until removed, so one whose
// write fails is deleted again.
void CreateDirectly(const std::string& Path, const std::string& Bytes) {
    THandle File(OpenShared(Path, CREATE_NEW));
    if (File.Get() == INVALID_HANDLE_VALUE)
        Fail("cannot create", Path, GetLastError());
    FillNewFile(File, Path, Bytes);
}

// Overwritten from its start and only then cut to length, so it is never short.
void OverwriteInPlace(const std::string& Path, const std::string& Bytes) {
    THandle File(OpenShared(Path, OPEN_EXISTING));
    if (File.Get() == INVALID_HANDLE_VALUE)
        Fail("cannot open", Path, GetLastError());
    WriteAll(File, Path, Bytes);
    if (!SetEndOfFile(File.Get()))
        Fail("cannot write", Path, GetLastError());
    FlushAndClose(File, Path);
}

} // namespace

void WriteFileReplacing(const std::string& Path, const std::string& Bytes) {
    try {
        WriteBesideAndReplace(Path, Bytes);
    } catch (const EFileError&) {
        if (FileExists(Path))
            OverwriteInPlace(Path, Bytes);
        else
            CreateDirectly(Path, Bytes);
    }
}
