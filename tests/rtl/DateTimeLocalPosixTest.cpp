// The clock is read as local time: with a zone five hours east of UTC, Now() runs five hours
// ahead of the UTC calendar. (Windows takes its zone from the system, not from TZ.)
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "rtl/DateTime.h"

namespace {

TEST(NowLocalTest, FollowsTheLocalZoneNotUtc) {
    const char* Old = std::getenv("TZ");
    const std::string Saved = Old ? Old : "";
    setenv("TZ", "KVN-5", 1);
    tzset();
    const std::time_t T = std::time(nullptr);
    std::tm U{};
    gmtime_r(&T, &U);
    const double Utc =
        EncodeDateTime(U.tm_year + 1900, U.tm_mon + 1, U.tm_mday, U.tm_hour, U.tm_min, U.tm_sec, 0);
    const double Local = Now();
    if (Old)
        setenv("TZ", Saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_NEAR(Local - Utc, 5.0 / 24.0, 2.0 / 86400.0);
}

} // namespace
