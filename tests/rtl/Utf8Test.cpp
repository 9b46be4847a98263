// Strict UTF-8: what is refused, where, and the conversions the wide calls and the fake use.
#include <gtest/gtest.h>

#include "rtl/Utf8.h"

namespace {

struct TUtf8Row {
    const char* Name;
    std::string Text;
    bool Valid;
    std::size_t Offset; // invalid: the first fault's offset
    std::string What;
};

void PrintTo(const TUtf8Row& R, std::ostream* Os) {
    *Os << R.Name;
}

// In the refused rows, Offset is the byte where the first fault begins. The last row has a second
// fault after the first, and only the first one is expected back.
const TUtf8Row Rows[] = {
    {"empty", "", true, 0, ""},
    {"ascii", "OK~page", true, 0, ""},
    {"two_three_four_bytes", "\xC3\xBC \xE6\x97\xA5 \xF0\x9F\x98\x80", true, 0, ""},
    {"smallest_of_each_length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", true, 0, ""},
    {"largest_of_each_length", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, 0, ""},
    {"around_the_surrogates", "\xED\x9F\xBF\xEE\x80\x80", true, 0, ""},
    {"overlong_two_bytes", "a\xC1\xBF", false, 1, "overlong form"},
    {"overlong_nul", "\xC0\x80", false, 0, "overlong form"},
    {"overlong_three_bytes", "\xE0\x9F\xBF", false, 0, "overlong form"},
    {"overlong_four_bytes", "\xF0\x8F\xBF\xBF", false, 0, "overlong form"},
    {"first_surrogate", "\xED\xA0\x80", false, 0, "surrogate"},
    {"last_surrogate", "xy\xED\xBF\xBF", false, 2, "surrogate"},
    {"just_above_the_last", "\xF4\x90\x80\x80", false, 0, "above U+10FFFF"},
    {"lead_f5", "\xF5\x80\x80\x80", false, 0, "above U+10FFFF"},
    {"lead_f8", "\xF8\x88\x80\x80\x80", false, 0, "not UTF-8"},
    {"lead_ff", "\xFF", false, 0, "not UTF-8"},
    {"cut_at_the_end", "ab\xE6\x97", false, 2, "cut sequence"},
    {"cut_by_ascii", "\xC3x", false, 0, "cut sequence"},
    {"cut_by_a_lead", "\xE6\xC3\xBC", false, 0, "cut sequence"},
    {"stray_continuation", "a\x80", false, 1, "stray continuation byte"},
    {"second_fault_not_reported", "\xC3\xBC\x80\xFF", false, 2, "stray continuation byte"},
};

class Utf8Test : public testing::TestWithParam<TUtf8Row> {};

// Offset and What are compared only for refused rows; for texts that must pass, the contents of
// Fault are not looked at.
TEST_P(Utf8Test, AcceptsOnlyWellFormedText) {
    const TUtf8Row& R = GetParam();
    TUtf8Fault Fault;
    EXPECT_EQ(CheckUtf8(R.Text, &Fault), R.Valid);
    if (!R.Valid) {
        EXPECT_EQ(Fault.Offset, R.Offset);
        EXPECT_EQ(std::string(Fault.What), R.What);
    }
}

// The fourth argument names each generated test after its row, so every Name must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, Utf8Test, testing::ValuesIn(Rows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Each input byte becomes the character of that value: ASCII bytes pass through unchanged, and a
// byte of 0x80 or more comes out as two bytes.
TEST(Utf8, BytesAsTheirCharacters) {
    EXPECT_EQ(BytesToUtf8("Zevo \xE4\xFF"), "Zevo \xC3\xA4\xC3\xBF");
    EXPECT_EQ(CodePointToUtf8(0x10FFFF), "\xF4\x8F\xBF\xBF");
}

} // namespace
