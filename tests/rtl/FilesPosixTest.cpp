// The stamp's rewrite on POSIX: what the replaced file had is kept, and runs that end early or
// folders that refuse removing leave at most one file beside it.
#include <climits>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FilesSystem.h"
#include "TempFolder.h"
#include "rtl/Files.h"

std::size_t LongestPath() {
    return PATH_MAX - 1;
}

namespace {

struct stat StatOf(const std::string& Path) {
    struct stat St {};
    EXPECT_EQ(::stat(Path.c_str(), &St), 0) << Path;
    return St;
}

// Runs Body in a child process of its own (each with its own process id, as separate runs of
// the launcher have) and returns the child's wait status.
int InChild(const std::function<void()>& Body) {
    const pid_t Child = ::fork();
    if (Child == 0) {
        try {
            Body();
        } catch (...) {
        }
        ::_exit(0);
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    return Status;
}

TEST(WriteFilePosixTest, KeepsTheModeOfTheReplacedFile) {
    TTempFolder Folder;
    const std::string Path = Folder / "data.cnu";
    Folder.Write("data.cnu", "old");
    // Shared by a group of users: a mode that no usual umask gives a new file.
    ASSERT_EQ(::chmod(Path.c_str(), 0660), 0);

    WriteFileReplacing(Path, "12345678");
    EXPECT_EQ(Folder.Read("data.cnu"), "12345678");
    EXPECT_EQ(StatOf(Path).st_mode & 07777, 0660u);
}

TEST(WriteFilePosixTest, KeepsTheOwnerOfTheReplacedFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file that another user owns";
    TTempFolder Folder;
    const std::string Path = Folder / "data.cnu";
    Folder.Write("data.cnu", "old");
    if (::chown(Path.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "uid 65534 does not exist here (a user namespace)";

    WriteFileReplacing(Path, "12345678");
    EXPECT_EQ(Folder.Read("data.cnu"), "12345678");
    EXPECT_EQ(StatOf(Path).st_uid, 65534u);
    EXPECT_EQ(StatOf(Path).st_gid, 65534u);
}

// Runs killed between creating the new file and renaming it (here by the file size limit, on
// their first write) leave one file at most, which the next complete write uses up.
TEST(WriteFilePosixTest, RunsKilledBeforeTheRenameLeaveNothingBehind) {
    for (const bool StampBefore : {false, true}) {
        SCOPED_TRACE(StampBefore ? "stamp before" : "no stamp before");
        TTempFolder Folder;
        const std::string Path = Folder / "data.cnu";
        if (StampBefore)
            Folder.Write("data.cnu", "old");
        for (int Run = 0; Run < 3; ++Run) {
            const int Status = InChild([&] {
                const rlimit NoCore{0, 0};
                ::setrlimit(RLIMIT_CORE, &NoCore);
                const rlimit NoBytes{0, 0};
                ::setrlimit(RLIMIT_FSIZE, &NoBytes);
                WriteFileReplacing(Path, "12345678");
            });
            ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGXFSZ)
                << "the run was not killed by its write, status " << Status;
        }
        EXPECT_LE(Folder.Entries().size(), 2u);

        WriteFileReplacing(Path, "12345678");
        EXPECT_EQ(Folder.Read("data.cnu"), "12345678");
        EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"data.cnu"});
    }
}

// A folder that takes new files but lets none be removed or renamed (append-only): the stamp is
// rewritten in place, and however many runs write it, one file at most lies beside it.
TEST(WriteFilePosixTest, AppendOnlyFolderKeepsOneFileBesideTheStamp) {
    TTempFolder Folder;
    const std::string Path = Folder / "data.cnu";
    Folder.Write("data.cnu", "old");
    const int Dir = ::open(Folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(Dir, 0);
    int Flags = 0;
    if (::ioctl(Dir, FS_IOC_GETFLAGS, &Flags) != 0) {
        ::close(Dir);
        GTEST_SKIP() << "this file system has no append-only folders";
    }
    const int Plain = Flags;
    Flags |= FS_APPEND_FL;
    if (::ioctl(Dir, FS_IOC_SETFLAGS, &Flags) != 0) {
        ::close(Dir);
        GTEST_SKIP() << "cannot make a folder append-only here (root on a file system that "
                        "supports it is needed)";
    }

    for (int Run = 0; Run < 3; ++Run) {
        const char Digit = static_cast<char>('0' + Run);
        EXPECT_EQ(InChild([&] { WriteFileReplacing(Path, std::string(8, Digit)); }), 0);
        EXPECT_EQ(Folder.Read("data.cnu"), std::string(8, Digit));
    }
    const std::vector<std::string> Names = Folder.Entries();
    ::ioctl(Dir, FS_IOC_SETFLAGS, &Plain);
    ::close(Dir);
    EXPECT_LE(Names.size(), 2u);
    EXPECT_EQ(Names.front(), "data.cnu");
}

} // namespace

// Permission bits bind only a user other than root, who may create files anywhere.
TEST(FolderTakesNewFilesPosixTest, NotAFolderWithoutWriteRights) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root creates files in any folder";
    TTempFolder Folder;
    const std::string Path = Folder / "shut";
    ASSERT_EQ(::mkdir(Path.c_str(), 0555), 0);
    EXPECT_FALSE(FolderTakesNewFiles(Path));
    ASSERT_EQ(::chmod(Path.c_str(), 0755), 0);
    EXPECT_TRUE(FolderTakesNewFiles(Path));
}
