#include <filesystem>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "rtl/Files.h"

namespace {

enum class TEntry { None, File, Directory };

struct TReadRow {
    const char* Name;
    TEntry Entry;
    std::string Content;
    bool Exists;
    bool Reads; // ReadFileStart(8) succeeds with the first 8 bytes
};

// Rows print as their names in test listings.
void PrintTo(const TReadRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const TReadRow ReadRows[] = {
    {"missing", TEntry::None, "", false, false},
    {"directory", TEntry::Directory, "", false, false},
    {"empty", TEntry::File, "", true, false},
    {"three_bytes", TEntry::File, "abc", true, false},
    {"seven_bytes", TEntry::File, "abcdefg", true, false},
    {"eight_bytes", TEntry::File, "abcdefgh", true, true},
    {"twelve_bytes", TEntry::File, "abcdefghijkl", true, true},
};

class ReadFileTest : public testing::TestWithParam<TReadRow> {
protected:
    TTempFolder Folder;
};

TEST_P(ReadFileTest, ExistsAndReadsTheFirstBytes) {
    const auto& R = GetParam();
    const std::string Path = Folder / "data.cnu";
    if (R.Entry == TEntry::File)
        Folder.Write("data.cnu", R.Content);
    if (R.Entry == TEntry::Directory)
        std::filesystem::create_directory(Path);

    EXPECT_EQ(FileExists(Path), R.Exists);
    if (R.Reads) {
        EXPECT_EQ(ReadFileStart(Path, 8), R.Content.substr(0, 8));
    } else {
        EXPECT_THROW(ReadFileStart(Path, 8), EFileError);
    }
    // Reading never changes the file.
    if (R.Entry == TEntry::File) {
        EXPECT_EQ(Folder.Read("data.cnu"), R.Content);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadFileTest, testing::ValuesIn(ReadRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TWriteRow {
    const char* Name;
    TEntry Entry;
    std::string Before;
    bool Writes;
};

// Rows print as their names in test listings.
void PrintTo(const TWriteRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const TWriteRow WriteRows[] = {
    {"creates", TEntry::None, "", true},
    {"replaces_a_longer_file", TEntry::File, "abcdefghijkl", true},
    {"replaces_an_empty_file", TEntry::File, "", true},
    {"fails_on_a_directory", TEntry::Directory, "", false},
};

class WriteFileTest : public testing::TestWithParam<TWriteRow> {
protected:
    TTempFolder Folder;
};

TEST_P(WriteFileTest, LeavesExactlyTheNewBytesOrNothingChanged) {
    const auto& R = GetParam();
    const std::string Path = Folder / "data.cnu";
    if (R.Entry == TEntry::File)
        Folder.Write("data.cnu", R.Before);
    if (R.Entry == TEntry::Directory)
        std::filesystem::create_directory(Path);

    if (R.Writes) {
        WriteFileReplacing(Path, "12345678");
        EXPECT_EQ(Folder.Read("data.cnu"), "12345678");
    } else {
        EXPECT_THROW(WriteFileReplacing(Path, "12345678"), EFileError);
        EXPECT_TRUE(std::filesystem::is_directory(Path));
    }
    // The file written beside it is gone on every path.
    EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"data.cnu"});
}

INSTANTIATE_TEST_SUITE_P(Rows, WriteFileTest, testing::ValuesIn(WriteRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(WriteFileMissingFolderTest, Fails) {
    TTempFolder Folder;
    EXPECT_THROW(WriteFileReplacing(Folder / "no-such-folder/data.cnu", "12345678"), EFileError);
    EXPECT_TRUE(Folder.Entries().empty());
}

} // namespace
