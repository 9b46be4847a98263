/*
 * Table test of CNU_Split: each row's text, split on its separator, must give exactly its fields.
 * k separators give k+1 fields, empty fields are kept, nothing is trimmed or unquoted, and zero
 * bytes and line breaks count as ordinary characters.
 */
#include <gtest/gtest.h>

#include "CheckNewUpdates.h"

namespace {

struct TSplitRow {
    const char* Name;
    std::string Text;
    char Separator;
    tstringarray Fields;
};

// Rows print as their names in test listings.
void PrintTo(const TSplitRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// An empty text yields one empty field, not none, and a trailing separator adds an empty last
// field.
const TSplitRow SplitRows[] = {
    {"empty_text_is_one_empty_field", "", '~', {""}},
    {"no_separator", "NO", '~', {"NO"}},
    {"four_fields", "OK~page~Hello~MB_YESNO", '~', {"OK", "page", "Hello", "MB_YESNO"}},
    {"empty_fields_kept", "a~~b~", '~', {"a", "", "b", ""}},
    {"only_separators", "~~~", '~', {"", "", "", ""}},
    {"line_break_stays_in_the_last_field",
     "OK~p~t~MB_YESNO\r\n",
     '~',
     {"OK", "p", "t", "MB_YESNO\r\n"}},
    {"nothing_trimmed_or_unquoted", " a ~\"b~c\"", '~', {" a ", "\"b", "c\""}},
    {"other_separator", "a,b~c", ',', {"a", "b~c"}},
    {"zero_bytes_are_characters", std::string("a\0~b", 4), '~', {std::string("a\0", 2), "b"}},
};

class SplitTest : public testing::TestWithParam<TSplitRow> {};

TEST_P(SplitTest, KSeparatorsGiveKPlusOneFields) {
    const auto& R = GetParam();
    TCheckNewUpdates Cnu(nullptr);
    EXPECT_EQ(Cnu.CNU_Split(R.Text, R.Separator), R.Fields);
}

INSTANTIATE_TEST_SUITE_P(Rows, SplitTest, testing::ValuesIn(SplitRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
