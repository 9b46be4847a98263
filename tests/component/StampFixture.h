#pragma once
// What the schedule rows need from the system beyond portable file handling: restrictions that
// bind (read-only files and folders, a file held open without sharing), and a way to run a check
// as a user whom those restrictions bind.

#include <functional>
#include <memory>
#include <string>

enum class TRestriction {
    None,
    ReadOnlyStamp,
    ReadOnlyFolder,
    ReadOnlyFolderWritableStamp, // the folder takes no new files, the stamp itself is writable
    HeldOpenWithoutSharing,
    HeldOpenSharingReadWrite // held by a reader that shares reading and writing, not deleting
};

// Undoes a restriction when destroyed (releases a held handle, gives write access back).
class TRestrictionGuard {
public:
    virtual ~TRestrictionGuard() = default;
};

// Applies the restriction to Stamp (a file) or Folder; returns nullptr with a reason in
// WhyNot when this system cannot apply it in a way that binds the checks.
std::unique_ptr<TRestrictionGuard> Restrict(TRestriction R, const std::string& Folder,
                                            const std::string& Stamp, std::string& WhyNot);

// Whether the checks under restriction R run through RunRestricted (as another user natively).
inline bool RunsRestricted(TRestriction R) {
    return R == TRestriction::ReadOnlyStamp || R == TRestriction::ReadOnlyFolder ||
           R == TRestriction::ReadOnlyFolderWritableStamp;
}

// Where to make the folders of rows that run restricted: a folder that the user RunRestricted
// runs as can reach (the system's folder for temporary files, or another where that one lies
// beyond the user's reach). Empty, with the reason in WhyNot, where the rows cannot run here.
std::string RestrictedBase(std::string& WhyNot);

// Runs Body where the restriction binds: natively as root in a child process with an
// unprivileged user's ids, since permission bits do not stop root. Returns what Body returned.
std::string RunRestricted(const std::function<std::string()>& Body);

// Whether writing into Folder or opening Stamp for writing is refused where RunRestricted runs.
bool WriteRefused(const std::string& Path, bool IsFolder);
