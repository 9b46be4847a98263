/*
 * Carries out the schedule rows' restrictions on POSIX with permission bits and a held descriptor,
 * and runs the checks where those bits bind. Restrict picks chmod modes for each restriction and
 * returns a guard whose destructor restores the mode or closes the descriptor. As root, whom
 * permission bits do not stop, a forked child takes uid and gid 65534, and restricted paths are
 * chowned to that user. RunRestricted returns the child's string through a pipe, and WriteRefused
 * probes through it.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StampFixture.h"

namespace {

// The unprivileged user and group ("nobody", "nogroup").
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

class TModeGuard : public TRestrictionGuard {
public:
    TModeGuard(std::string Path, mode_t Restore) : FPath(std::move(Path)), FRestore(Restore) {}
    ~TModeGuard() override { ::chmod(FPath.c_str(), FRestore); }

private:
    std::string FPath;
    mode_t FRestore;
};

// The guard later puts back Restore, not the mode it found.
std::unique_ptr<TRestrictionGuard> MakeReadOnly(const std::string& Path, mode_t ReadOnly,
                                                mode_t Restore) {
    // The user that RunRestricted runs as owns it: read-only to its owner, not just foreign.
    if (::geteuid() == 0 && ::chown(Path.c_str(), Nobody, NoGroup) != 0)
        throw std::runtime_error("chown " + Path + ": " + std::strerror(errno));
    if (::chmod(Path.c_str(), ReadOnly) != 0)
        throw std::runtime_error("chmod " + Path + ": " + std::strerror(errno));
    return std::make_unique<TModeGuard>(Path, Restore);
}

class THeldFd : public TRestrictionGuard {
public:
    explicit THeldFd(int Fd) : FFd(Fd) {}
    ~THeldFd() override { ::close(FFd); }

private:
    int FFd;
};

// Supplementary groups and the gid change first, because once the uid is nobody the process may no
// longer change them. Any failure stops the chain and returns false.
bool BecomeNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(NoGroup, NoGroup, NoGroup) == 0 &&
           ::setresuid(Nobody, Nobody, Nobody) == 0;
}

// Runs Test in a child process with the unprivileged user's ids: 1 or 0 for its answer, -1 where
// the child cannot take those ids (inside a user namespace that maps no such user, for one).
int AsNobody(const std::function<bool()>& Test) {
    const pid_t Child = ::fork();
    if (Child < 0)
        return -1;
    if (Child == 0)
        ::_exit(!BecomeNobody() ? 3 : Test() ? 1 : 0);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) > 1)
        return -1;
    return WEXITSTATUS(Status);
}

} // namespace

std::string RestrictedBase(std::string& WhyNot) {
    const std::string Temp = std::filesystem::temp_directory_path().string();
    // Not root: the checks run as this user, whom the permission bits bind as they are.
    if (::geteuid() != 0)
        return Temp;
    for (const std::string& Base : {Temp, std::string("/tmp")}) {
        // X_OK means the user can pass through the base to reach folders made inside it.
        const int Reaches = AsNobody([&] { return ::access(Base.c_str(), X_OK) == 0; });
        // A failed switch of ids would fail the same way for /tmp, so the search stops at once.
        if (Reaches < 0) {
            WhyNot = "cannot take the ids of uid " + std::to_string(Nobody) +
                     " here (a user namespace that maps no other user?), and permission bits do "
                     "not bind root";
            return "";
        }
        if (Reaches == 1)
            return Base;
    }
    WhyNot = "uid " + std::to_string(Nobody) + " can reach neither " + Temp + " nor /tmp";
    return "";
}

std::unique_ptr<TRestrictionGuard> Restrict(TRestriction R, const std::string& Folder,
                                            const std::string& Stamp, std::string& WhyNot) {
    switch (R) {
    case TRestriction::None:
        return std::make_unique<TRestrictionGuard>();
    case TRestriction::ReadOnlyStamp:
        return MakeReadOnly(Stamp, 0444, 0644);
    case TRestriction::ReadOnlyFolder:
        return MakeReadOnly(Folder, 0555, 0755);
    case TRestriction::ReadOnlyFolderWritableStamp:
        // The stamp is given to nobody with its owner's write bit kept, then the folder is made
        // read-only, so only new files are refused.
        MakeReadOnly(Stamp, 0644, 0644);
        return MakeReadOnly(Folder, 0555, 0755);
    case TRestriction::HeldOpenSharingReadWrite: {
        // POSIX opens share everything; the held descriptor must still not get in the way.
        const int Fd = ::open(Stamp.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0)
            throw std::runtime_error("cannot hold " + Stamp + " open");
        return std::make_unique<THeldFd>(Fd);
    }
    case TRestriction::HeldOpenWithoutSharing:
        WhyNot = "POSIX has no share modes: a handle held by another process never locks a file";
        return nullptr;
    }
    return nullptr;
}

std::string RunRestricted(const std::function<std::string()>& Body) {
    if (::geteuid() != 0)
        return Body();
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const pid_t Child = ::fork();
    if (Child < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (Child == 0) {
        ::close(Pipe[0]);
        if (!BecomeNobody())
            ::_exit(3);
        const std::string Result = Body();
        std::size_t Done = 0;
        // write may take fewer bytes than asked, so the loop repeats until all are sent, and exit
        // status 4 marks a failed write.
        while (Done < Result.size()) {
            const ssize_t N = ::write(Pipe[1], Result.data() + Done, Result.size() - Done);
            if (N <= 0)
                ::_exit(4);
            Done += static_cast<std::size_t>(N);
        }
        ::_exit(0);
    }
    ::close(Pipe[1]);
    std::string Result;
    char Buffer[4096];
    // The parent closed its write end, so read returns 0 once the child exits and closes its end,
    // and interrupted reads are retried.
    for (;;) {
        const ssize_t N = ::read(Pipe[0], Buffer, sizeof Buffer);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Result.append(Buffer, static_cast<std::size_t>(N));
    }
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    // Any status other than 0 throws (3 when the ids were not taken, 4 when the result was not
    // sent), so a result never comes from a half-run child.
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        throw std::runtime_error("the unprivileged child failed, status " + std::to_string(Status));
    return Result;
}

bool WriteRefused(const std::string& Path, bool IsFolder) {
    return RunRestricted([&] {
               const std::string Probe = IsFolder ? Path + "/probe" : Path;
               // A folder is probed by creating a file in it, and a stamp by opening it for
               // writing without creating it. A created probe is removed so the folder stays as it
               // was.
               const int Fd = ::open(Probe.c_str(), O_WRONLY | (IsFolder ? O_CREAT : 0), 0644);
               if (Fd < 0)
                   return std::string("1");
               ::close(Fd);
               if (IsFolder)
                   ::unlink(Probe.c_str());
               return std::string("0");
           }) == "1";
}
