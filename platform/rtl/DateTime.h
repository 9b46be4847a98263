#pragma once
// Date-time values: days since 30 December 1899, 00:00; the fraction is the time of day.

#include <cstdint>

using TDateTime = double;

// The local clock (not UTC), to the millisecond.
TDateTime Now();

// The UTC clock in whole seconds since 1970-01-01 00:00:00 UTC (for expiry times that must not
// depend on the local time zone).
std::int64_t UtcNowSeconds();

// Year 1..9999, month 1..12, day 1..31, hour 0..23, minute and second 0..59, millisecond 0..999.
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                         int Millisecond);
