#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "FilesSystem.h"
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

// Asked without making a file: the folder is left as it was.
TEST(FolderTakesNewFilesTest, OnlyAnExistingFolderThatTakesThem) {
    TTempFolder Folder;
    Folder.Write("data.cnu", "12345678");
    EXPECT_TRUE(FolderTakesNewFiles(Folder.Path().string()));
    EXPECT_TRUE(FolderTakesNewFiles(Folder.WithDelimiter()));
    EXPECT_FALSE(FolderTakesNewFiles(Folder / "no-such-folder"));
    EXPECT_FALSE(FolderTakesNewFiles(Folder / "data.cnu"));
    EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"data.cnu"});
}

// A run killed while writing leaves its new file, "<name>.new", beside the stamp; the next write
// uses it up, with or without a stamp in place.
TEST(WriteFileLeftoverTest, NextWriteUsesUpTheFileLeftBeside) {
    for (const bool StampBefore : {false, true}) {
        SCOPED_TRACE(StampBefore ? "stamp before" : "no stamp before");
        TTempFolder Folder;
        if (StampBefore)
            Folder.Write("data.cnu", "old");
        Folder.Write("data.cnu.new", "left by a run that was killed");
        WriteFileReplacing(Folder / "data.cnu", "12345678");
        EXPECT_EQ(Folder.Read("data.cnu"), "12345678");
        EXPECT_EQ(Folder.Entries(), std::vector<std::string>{"data.cnu"});
    }
}

} // namespace

namespace {

struct TLongNameRow {
    const char* Name;
    bool WholePath; // the whole path at the limit, rather than the file name alone
};

void PrintTo(const TLongNameRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const TLongNameRow LongNameRows[] = {
    {"file_name_at_the_name_limit", false},
    {"whole_path_at_the_path_limit", true},
};

// The longest name a folder entry may have on the systems we run on (and under Wine).
constexpr std::size_t LongestName = 255;

// A path one character short of the system's limit (of the file name's, or of the whole path's)
// inside Folder, through nested folders where the whole path needs them: any name written
// beside it and longer than it would not fit.
std::string PathNearTheLimit(const TTempFolder& Folder, bool WholePath) {
    std::filesystem::path Dir = Folder.Path();
    const std::size_t Length = LongestPath() - 1;
    // Where the path limit is the shorter (Windows), both rows meet it.
    if (!WholePath)
        return (Dir / std::string(std::min(LongestName - 1, Length - (Dir / "").string().size()),
                                  'n'))
            .string();
    while (Length - (Dir / "").string().size() > 250) {
        Dir /= std::string(200, 'd');
        std::filesystem::create_directory(Dir);
    }
    const std::size_t Rest = Length - (Dir / "").string().size();
    return (Dir / std::string(Rest, 'n')).string();
}

class WriteLongNameTest : public testing::TestWithParam<TLongNameRow> {
protected:
    TTempFolder Folder;
};

// Where no file can be written beside the stamp, the first stamp is still made.
TEST_P(WriteLongNameTest, MakesTheFirstFileAndRewritesIt) {
    const std::string Path = PathNearTheLimit(Folder, GetParam().WholePath);
    const std::filesystem::path Dir = std::filesystem::path(Path).parent_path();

    WriteFileReplacing(Path, "12345678");
    ASSERT_TRUE(FileExists(Path));
    EXPECT_EQ(ReadFileStart(Path, 8), "12345678");
    WriteFileReplacing(Path, "abcdefgh");
    EXPECT_EQ(ReadFileStart(Path, 8), "abcdefgh");

    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Dir))
        Names.push_back(E.path().string());
    EXPECT_EQ(Names, std::vector<std::string>{Path});
}

INSTANTIATE_TEST_SUITE_P(Rows, WriteLongNameTest, testing::ValuesIn(LongNameRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
