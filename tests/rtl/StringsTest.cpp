/*
 * Checks the string helpers against fixed expectations: LowerCase changes only ASCII A to Z,
 * UIntToStr and UIntToHex pad as printf's "%0*llu" and "%0*llx" do, and FloatToFixedStr must match
 * the C library's "%f" byte for byte. Tables feed parameterized tests, and each generated test
 * takes its row's Name. The fixed-point check adds a seeded sweep over random bit patterns and
 * over values next to a tie at the sixth decimal.
 */
#include <gtest/gtest.h>

#include "rtl/Strings.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ios>
#include <limits>
#include <random>

namespace {

// One LowerCase case, an input and the output it must give; Name also names the generated test.
struct TLowerCaseRow {
    const char* Name;
    std::string In;
    std::string Out;
};

// Rows print as their names in test listings.
void PrintTo(const TLowerCaseRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// Bytes above 127 are written as escapes, so each stays a single byte. The embedded-zero row is
// built with an explicit length, because a plain literal would stop at the zero.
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
    // Both the 32-bit and the 64-bit maximum are included, so a conversion through a narrower type
    // would fail one of the rows.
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

struct TDigitsRow {
    const char* Name;
    std::uint64_t Value;
    unsigned MinDigits;
    const char* Decimal;  // "%0*llu"
    const char* Hex;      // "%0*llx"
};

void PrintTo(const TDigitsRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// Widths here are smaller than, equal to and larger than the digit count, and a width never
// truncates: 2026 at width 2 stays "2026", and in hex "7ea".
const TDigitsRow DigitsRows[] = {
    {"zero_padded", 0, 4, "0000", "0000"},
    {"zero_no_width", 0, 0, "0", "0"},
    {"padded_to_width", 7, 2, "07", "07"},
    {"wider_than_width", 2026, 2, "2026", "7ea"},
    {"exactly_width", 59, 2, "59", "3b"},
    {"error_code", 0x800b010f, 8, "2148204815", "800b010f"},
    {"largest", 18446744073709551615ull, 8, "18446744073709551615", "ffffffffffffffff"},
};

class DigitsTest : public testing::TestWithParam<TDigitsRow> {};

TEST_P(DigitsTest, AsPrintfPadsThem) {
    const TDigitsRow& Row = GetParam();
    EXPECT_EQ(UIntToStr(Row.Value, Row.MinDigits), Row.Decimal);
    EXPECT_EQ(UIntToHex(Row.Value, Row.MinDigits), Row.Hex);
    // The upper-case expectation comes from the lower-case column, so only the letters a to f
    // change.
    std::string Upper = Row.Hex;
    for (char& C : Upper)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    EXPECT_EQ(UIntToHex(Row.Value, Row.MinDigits, true), Upper);
}

INSTANTIATE_TEST_SUITE_P(Rows, DigitsTest, testing::ValuesIn(DigitsRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The C library's "%f", the reference (glibc natively, mingw's own printf under Wine).
std::string PrintfFixed(double Value) {
    // 400 bytes holds the longest "%f" text: DBL_MAX has 309 integer digits, plus a sign, a point,
    // six decimals and the terminator.
    char Text[400];
    std::snprintf(Text, sizeof Text, "%f", Value);
    return Text;
}

// Copies a 64-bit pattern into a double through memcpy, so the sweep can reach any sign, any
// exponent, subnormals and NaNs.
double FromBits(std::uint64_t Bits) {
    double Value;
    std::memcpy(&Value, &Bits, sizeof Value);
    return Value;
}

struct TFixedRow {
    const char* Name;
    double Value;
};

void PrintTo(const TFixedRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// These ties are exact in binary: 0.0078125 is 2^-7, so "%f" has to settle a true half-millionth,
// and it rounds to even.
const TFixedRow FixedRows[] = {
    {"zero", 0.0},
    {"negative_zero", -0.0},
    {"shipped_interval", 7.0},
    {"one_tenth", 0.1},
    {"tie_rounds_down_to_even", 0.0078125},   // 7812.5 millionths
    {"tie_rounds_up_to_even", 0.0234375},     // 23437.5 millionths
    {"just_above_a_tie", 0.00781250000000001},
    {"just_below_half_a_millionth", 4.9999999999999e-7},
    {"half_a_millionth", 5e-7},               // just above the tie as a double
    {"rounds_into_a_new_digit", 999999.9999995},
    {"negative_rounds_to_zero", -1e-9},
    {"above_2_to_53", 9007199254740993.0},
    {"large", 1e22},
    {"largest", std::numeric_limits<double>::max()},
    {"smallest_normal", std::numeric_limits<double>::min()},
    {"smallest_subnormal", std::numeric_limits<double>::denorm_min()},
    {"negative", -12345.678901},
    {"infinity", std::numeric_limits<double>::infinity()},
    {"negative_infinity", -std::numeric_limits<double>::infinity()},
};

class FloatToFixedStrTest : public testing::TestWithParam<TFixedRow> {};

TEST_P(FloatToFixedStrTest, AsPrintf) {
    EXPECT_EQ(FloatToFixedStr(GetParam().Value), PrintfFixed(GetParam().Value));
}

INSTANTIATE_TEST_SUITE_P(Rows, FloatToFixedStrTest, testing::ValuesIn(FixedRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FloatToFixedStrSweep, AsPrintfForAnyBits) {
    // Every exponent and sign, and values near the six decimals, from a fixed seed.
    std::mt19937_64 Random(20261218);
    int Failures = 0;
    // The sweep stops after five failures, which keeps the report short when the formatter is
    // badly off.
    for (int I = 0; I < 4000 && Failures < 5; ++I) {
        const double Any = FromBits(Random());
        // Near takes a random value below 2^13, rounds it to six decimals and adds 5e-7, which
        // lands beside a rounding tie. For example, 1.234567 becomes about 1.2345675.
        const double Near = std::round(std::ldexp(double(Random() >> 11), -40) * 1e6) / 1e6 + 5e-7;
        for (double Value : {Any, Near}) {
            if (std::isnan(Value)) // the C libraries differ on a NaN's sign; no form holds one
                continue;
            const std::string Expected = PrintfFixed(Value);
            if (FloatToFixedStr(Value) != Expected) {
                ++Failures;
                // Printing in hexfloat shows the failing value's exact bits, which decimal
                // printing could hide.
                ADD_FAILURE() << std::hexfloat << Value << ": " << FloatToFixedStr(Value)
                              << ", printf " << Expected;
            }
        }
    }
}

} // namespace
