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

void WriteBesideAndRename(const std::string& Path, const std::string& Bytes) {
    const std::string Temp = Path + "." + std::to_string(GetCurrentProcessId()) + ".new";
    {
        THandle File(OpenShared(Temp, CREATE_ALWAYS));
        if (File.Get() == INVALID_HANDLE_VALUE)
            Fail("cannot create", Temp, GetLastError());
        DWORD N = 0;
        const BOOL Ok =
            WriteFile(File.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &N, nullptr);
        DWORD Error = Ok ? ERROR_SUCCESS : GetLastError();
        const bool Short = Ok && N != Bytes.size();
        // Closed before any delete: our own open handle, which does not share deleting, would
        // make the delete fail and leave the file behind.
        const bool Closed = File.Close();
        if (Ok && !Short && !Closed)
            Error = GetLastError();
        if (!Ok || Short || !Closed) {
            DeleteFileA(Temp.c_str());
            if (Short)
                throw EFileError("short write to \"" + Temp + "\"");
            Fail("cannot write", Temp, Error);
        }
    }
    if (!MoveFileExA(Temp.c_str(), Path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD Error = GetLastError();
        DeleteFileA(Temp.c_str());
        Fail("cannot replace", Path, Error);
    }
}

void OverwriteInPlace(const std::string& Path, const std::string& Bytes) {
    THandle File(OpenShared(Path, OPEN_EXISTING));
    if (File.Get() == INVALID_HANDLE_VALUE)
        Fail("cannot open", Path, GetLastError());
    DWORD N = 0;
    if (!WriteFile(File.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &N, nullptr))
        Fail("cannot write", Path, GetLastError());
    if (N != Bytes.size())
        throw EFileError("short write to \"" + Path + "\"");
    if (!SetEndOfFile(File.Get()) || !FlushFileBuffers(File.Get()) || !File.Close())
        Fail("cannot write", Path, GetLastError());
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
