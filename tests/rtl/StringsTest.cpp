#include <gtest/gtest.h>

#include "rtl/Strings.h"

namespace {

struct TLowerCaseRow {
    const char* Name;
    std::string In;
    std::string Out;
};

// Rows print as their names in test listings.
void PrintTo(const TLowerCaseRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const TLowerCaseRow LowerCaseRows[] = {
    {"letters", "AbCxYZ", "abcxyz"},
    {"neighbours_of_A_and_Z_stay", "@[`{", "@[`{"},
    {"bytes_above_127_stay", "\xC4\xD6\xDC\xC0\xFF", "\xC4\xD6\xDC\xC0\xFF"},
    {"digits_and_dots_stay", "Public.Korvan-2", "public.korvan-2"},
    {"embedded_zero_byte_kept", std::string("A\0B", 3), std::string("a\0b", 3)},
    {"empty", "", ""},
};

class LowerCaseTest : public testing::TestWithParam<TLowerCaseRow> {};

TEST_P(LowerCaseTest, ChangesOnlyAToZ) {
    EXPECT_EQ(LowerCase(GetParam().In), GetParam().Out);
}

INSTANTIATE_TEST_SUITE_P(Rows, LowerCaseTest, testing::ValuesIn(LowerCaseRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(UIntToStrTest, PlainUnsignedDecimal) {
    const std::pair<std::uint64_t, const char*> Rows[] = {
        {0, "0"},
        {7, "7"},
        {10, "10"},
        {1000000, "1000000"},
        {4294967295u, "4294967295"},
        {18446744073709551615ull, "18446744073709551615"}};
    for (const auto& [Value, Text] : Rows)
        EXPECT_EQ(UIntToStr(Value), Text);
}

} // namespace
