#include <cmath>
#include <ctime>

#include <gtest/gtest.h>

#include "rtl/DateTime.h"

namespace {

struct TEncodeRow {
    const char* Name;
    int Y, Mo, D, H, Mi, S, Ms;
    double Expected;
};

// Rows print as their names in test listings.
void PrintTo(const TEncodeRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const TEncodeRow EncodeRows[] = {
    {"epoch", 1899, 12, 30, 0, 0, 0, 0, 0.0},
    {"first_of_1900", 1900, 1, 1, 0, 0, 0, 0, 2.0},
    {"leap_day_1900_does_not_exist", 1900, 3, 1, 0, 0, 0, 0, 61.0},
    {"millennium", 2000, 1, 1, 0, 0, 0, 0, 36526.0},
    {"noon", 2000, 1, 1, 12, 0, 0, 0, 36526.5},
    {"one_millisecond", 2000, 1, 1, 0, 0, 0, 1, 36526.0 + 1 / 86400000.0},
    {"last_millisecond", 2024, 2, 29, 23, 59, 59, 999, 45351.0 + 86399999 / 86400000.0},
};

class EncodeDateTimeTest : public testing::TestWithParam<TEncodeRow> {};

TEST_P(EncodeDateTimeTest, DaysSince30December1899) {
    const auto& R = GetParam();
    EXPECT_DOUBLE_EQ(EncodeDateTime(R.Y, R.Mo, R.D, R.H, R.Mi, R.S, R.Ms), R.Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, EncodeDateTimeTest, testing::ValuesIn(EncodeRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(NowTest, ReadsTheLocalClock) {
    // Compare against the C library's local time, to the second (both read within a moment).
    const std::time_t T = std::time(nullptr);
    std::tm L = *std::localtime(&T);
    const double Expected =
        EncodeDateTime(L.tm_year + 1900, L.tm_mon + 1, L.tm_mday, L.tm_hour, L.tm_min, L.tm_sec, 0);
    EXPECT_NEAR(Now(), Expected, 2.0 / 86400.0);
}

TEST(NowTest, UtcSecondsAreTheCLibrarysTime) {
    // time() counts UTC seconds since 1970 on both systems; the local zone plays no part.
    const std::int64_t Before = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t Utc = UtcNowSeconds();
    const std::int64_t After = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_GE(Utc, Before);
    EXPECT_LE(Utc, After);
}

TEST(NowTest, HasMillisecondsInItsFraction) {
    // Within a few hundred reads some value must fall off a whole second.
    bool SawMilliseconds = false;
    for (int I = 0; I < 2000 && !SawMilliseconds; ++I) {
        const double Ms = Now() * 86400000.0;
        SawMilliseconds = std::fmod(std::round(Ms), 1000.0) != 0.0;
    }
    EXPECT_TRUE(SawMilliseconds);
}

} // namespace
