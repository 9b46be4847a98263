// The stamp's rewrite on Windows: what the replaced file had is kept.
#include <gtest/gtest.h>

#include <windows.h>

#include "FilesSystem.h"
#include "TempFolder.h"
#include "rtl/Files.h"

std::size_t LongestPath() {
    return MAX_PATH - 1;
}

namespace {

TEST(WriteFileWindowsTest, KeepsTheAttributesOfTheReplacedFile) {
    TTempFolder Folder;
    const std::string Path = Folder / "data.cnu";
    Folder.Write("data.cnu", "old");
    const DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesA(Path.c_str(), Kept));

    WriteFileReplacing(Path, "12345678");
    EXPECT_EQ(ReadFileStart(Path, 8), "12345678");
    EXPECT_EQ(GetFileAttributesA(Path.c_str()) & Kept, Kept);
    SetFileAttributesA(Path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"data.cnu"});
}

// A rename that the system refuses (a reader holds the stamp open without sharing deleting):
// the stamp is rewritten in place and nothing is left beside it, however often it happens.
TEST(WriteFileWindowsTest, RefusedRenameLeavesNothingBeside) {
    TTempFolder Folder;
    const std::string Path = Folder / "data.cnu";
    Folder.Write("data.cnu", "old");
    HANDLE Reader = CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(Reader, INVALID_HANDLE_VALUE);
    for (const char* Bytes : {"12345678", "abcdefgh"}) {
        WriteFileReplacing(Path, Bytes);
        EXPECT_EQ(ReadFileStart(Path, 8), Bytes);
    }
    CloseHandle(Reader);
    EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"data.cnu"});
}

// A new file left hidden beside the stamp (by a run killed after giving it the stamp's
// attributes) is used up all the same.
TEST(WriteFileWindowsTest, UsesUpAHiddenFileLeftBeside) {
    TTempFolder Folder;
    Folder.Write("data.cnu", "old");
    Folder.Write("data.cnu.new", "left by a run that was killed");
    ASSERT_TRUE(SetFileAttributesA((Folder / "data.cnu.new").c_str(), FILE_ATTRIBUTE_HIDDEN));
    WriteFileReplacing(Folder / "data.cnu", "12345678");
    EXPECT_EQ(ReadFileStart(Folder / "data.cnu", 8), "12345678");
    EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"data.cnu"});
}

} // namespace
