/*
 * Windows side of the stamp fixture: Restrict puts the stamp under one restriction and returns a
 * guard whose destructor lifts it, so the restriction lasts exactly as long as the caller keeps
 * the guard. A read-only stamp is undone by resetting its attributes, a held-open stamp by closing
 * the handle. A restriction that cannot be made here returns null with the reason in WhyNot, and a
 * failure to make one that can throws. The other helpers use the temporary folder and run bodies
 * in this process as they are.
 */
#include <filesystem>
#include <stdexcept>
#include <string>

#include "StampFixture.h"

#include <windows.h>

namespace {

class TAttributeGuard : public TRestrictionGuard {
public:
    explicit TAttributeGuard(std::string Path) : FPath(std::move(Path)) {}
    // Setting the attributes to normal also clears the read-only flag Restrict set; the result is
    // not checked.
    ~TAttributeGuard() override { SetFileAttributesA(FPath.c_str(), FILE_ATTRIBUTE_NORMAL); }

private:
    std::string FPath;
};

class THeldHandle : public TRestrictionGuard {
public:
    explicit THeldHandle(HANDLE H) : FHandle(H) {}
    // Closing the handle ends the sharing limits it imposed on everyone else.
    ~THeldHandle() override { CloseHandle(FHandle); }

private:
    HANDLE FHandle;
};

} // namespace

std::unique_ptr<TRestrictionGuard> Restrict(TRestriction R, const std::string& Folder,
                                            const std::string& Stamp, std::string& WhyNot) {
    switch (R) {
    case TRestriction::None:
        return std::make_unique<TRestrictionGuard>();
    case TRestriction::ReadOnlyStamp:
        if (!SetFileAttributesA(Stamp.c_str(), FILE_ATTRIBUTE_READONLY))
            throw std::runtime_error("cannot set the read-only attribute of " + Stamp);
        return std::make_unique<TAttributeGuard>(Stamp);
    case TRestriction::ReadOnlyFolder:
    case TRestriction::ReadOnlyFolderWritableStamp:
        // No guard is made: null with WhyNot set lets the caller skip the case.
        WhyNot = "a folder's read-only attribute does not stop creating files in it on Windows";
        return nullptr;
    case TRestriction::HeldOpenSharingReadWrite: {
        // Shares reading and writing as the program itself does, but not deleting: the stamp
        // cannot be replaced by a rename, only rewritten.
        HANDLE H = CreateFileA(Stamp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (H == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot hold " + Stamp + " open");
        return std::make_unique<THeldHandle>(H);
    }
    case TRestriction::HeldOpenWithoutSharing: {
        // Another handle, as another process would hold it: reading, and sharing nothing.
        HANDLE H = CreateFileA(Stamp.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (H == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot hold " + Stamp + " open");
        return std::make_unique<THeldHandle>(H);
    }
    }
    // Reached only for a value outside the listed enumerators.
    return nullptr;
}

std::string RestrictedBase(std::string& WhyNot) {
    return std::filesystem::temp_directory_path().string();
}

std::string RunRestricted(const std::function<std::string()>& Body) {
    return Body();
}

// Opens the existing path for writing while sharing reads and writes; a failed open counts as
// refused, and a successful one is closed at once so it leaves no lock behind.
bool WriteRefused(const std::string& Path, bool IsFolder) {
    HANDLE H = CreateFileA(Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (H == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(H);
    return false;
}
