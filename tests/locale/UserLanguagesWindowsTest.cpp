// The user's UI language list on Windows, with the system's side scripted: Windows gives several
// languages, Wine one. Each row is what GetUserPreferredUILanguages answers to the size query
// and to the read.
#include <gtest/gtest.h>

#include "locale/UserLanguagesWindows.h"

namespace {

struct TScript {
    BOOL SizeResult = TRUE;
    ULONG Size = 0;         // what the size query reports, in characters
    BOOL ReadResult = TRUE;
    std::wstring List;      // what the read writes, double-null-terminated by the row
    DWORD Flags = 0;        // the flags the reader passed, for the row to check
};

TScript Script;

BOOL WINAPI Scripted(DWORD Flags, PULONG Count, PZZWSTR Buffer, PULONG Size) {
    Script.Flags = Flags;
    *Count = 0;
    if (!Buffer) {
        *Size = Script.Size;
        return Script.SizeResult;
    }
    if (!Script.ReadResult)
        return FALSE;
    // The system writes no more than the buffer it was told of.
    if (Script.List.size() > *Size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(Script.List.begin(), Script.List.end(), Buffer);
    *Size = static_cast<ULONG>(Script.List.size());
    return TRUE;
}

struct TRow {
    const char* Name;
    TScript Script;
    std::vector<std::string> Tags;
};

void PrintTo(const TRow& R, std::ostream* Os) {
    *Os << R.Name;
}

TScript Answers(const std::wstring& List) {
    TScript S;
    S.List = List;
    S.Size = static_cast<ULONG>(List.size());
    return S;
}

TScript With(TScript S, BOOL SizeResult, BOOL ReadResult, ULONG Size) {
    S.SizeResult = SizeResult;
    S.ReadResult = ReadResult;
    S.Size = Size;
    return S;
}

const std::wstring Three(L"de-AT\0de\0en-US\0\0", 16);

const TRow Rows[] = {
    {"several_in_the_system_order", Answers(Three), {"de-AT", "de", "en-US"}},
    {"one", Answers(std::wstring(L"ja-JP\0\0", 7)), {"ja-JP"}},
    {"empty_list", Answers(std::wstring(L"\0\0", 2)), {}},
    {"size_query_fails", With(Answers(Three), FALSE, TRUE, 16), {}},
    {"size_zero", With(Answers(Three), TRUE, TRUE, 0), {}},
    {"read_fails", With(Answers(Three), TRUE, FALSE, 16), {}},
    {"list_grew_between_the_calls", With(Answers(Three), TRUE, TRUE, 9), {}},
    {"not_ascii_kept_for_the_filter", Answers(std::wstring(L"d\u00e9\0fr\0\0", 7)), {"d?", "fr"}},
    {"no_final_terminator", Answers(std::wstring(L"de\0fr", 5)), {"de"}},
};

class UserLanguagesWindowsTest : public testing::TestWithParam<TRow> {};

TEST_P(UserLanguagesWindowsTest, ReadsTheListAsTheSystemGivesIt) {
    Script = GetParam().Script;
    EXPECT_EQ(Locale::UserLanguagesFrom(Scripted), GetParam().Tags);
    EXPECT_EQ(Script.Flags, static_cast<DWORD>(MUI_LANGUAGE_NAME)) << "tags, not numeric ids";
}

INSTANTIATE_TEST_SUITE_P(Rows, UserLanguagesWindowsTest, testing::ValuesIn(Rows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(UserLanguagesWindows, NoFunctionNoList) {
    EXPECT_TRUE(Locale::UserLanguagesFrom(nullptr).empty());
}

} // namespace
