/*
 * Builds a TDateTime: days from 1970 moved onto the 1899 epoch, plus the time of day as a fraction
 * of a day.
 */
#include "rtl/DateTime.h"

namespace {

// Days from 1 January 1970 to the given civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long Y, unsigned M, unsigned D) {
    // Years start in March here, so January and February count with the previous year and a leap
    // day ends its year.
    Y -= M <= 2;
    const long long Era = (Y >= 0 ? Y : Y - 399) / 400;
    const unsigned YearOfEra = static_cast<unsigned>(Y - Era * 400);
    const unsigned DayOfYear = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146097 + static_cast<long long>(DayOfEra) - 719468;
}

constexpr long long DaysFrom1899To1970 = 25569;
constexpr double MillisecondsPerDay = 86400000.0;

} // namespace

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                         int Millisecond) {
    const long long Days =
        DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) +
        DaysFrom1899To1970;
    const long long Ms = ((Hour * 60LL + Minute) * 60LL + Second) * 1000LL + Millisecond;
    // Example: 18:00 gives 64800000 ms, 0.75 of a day.
    return static_cast<double>(Days) + static_cast<double>(Ms) / MillisecondsPerDay;
}
