// The decision CNU_Check acts on and the support tool reports: the reason and the chance for
// each kind of stamp, at the interval's edges on both sides of the clock.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "CheckPlan.h"

namespace {

// Fixed clock, interval and probability. Each row's stamp sits at a chosen distance from Clock so
// the edges are exact: Clock - 7 is exactly one interval old.
constexpr TDateTime Clock = 46000.5;
constexpr double Interval = 7;
constexpr std::int32_t N = 5;

// Builds a stamp reading that carries a value. OfKind below sets only the kind and leaves the
// value at its default.
TStampReading Stored(TDateTime Value) {
    TStampReading Stamp;
    Stamp.Kind = TStampReading::TKind::Stored;
    Stamp.Value = Value;
    return Stamp;
}

TStampReading OfKind(TStampReading::TKind Kind) {
    TStampReading Stamp;
    Stamp.Kind = Kind;
    return Stamp;
}

struct TChanceRow {
    const char* Name;
    TStampReading Stamp;
    std::int32_t Probability;
    TQueryReason Reason;
    std::int32_t Bound; // 0: no query
};

// Rows print as their names in test listings.
void PrintTo(const TChanceRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// A stamp less than one interval away on either side is Fresh, with bound 0. Exactly one interval
// back is Stale and one forward is Future, both with bound N. NaN and infinity are NotANumber with
// N. An unreadable stamp gives 0. No stamp gives N * 10 + 50 = 100, but with the largest N the
// bound stays at the int32 maximum instead of overflowing.
const TChanceRow ChanceRows[] = {
    {"just_made", Stored(Clock), N, TQueryReason::Fresh, 0},
    {"just_under_the_interval", Stored(Clock - 6.999), N, TQueryReason::Fresh, 0},
    {"exactly_the_interval", Stored(Clock - Interval), N, TQueryReason::Stale, N},
    {"long_past", Stored(Clock - 400), N, TQueryReason::Stale, N},
    {"just_under_the_interval_ahead", Stored(Clock + 6.999), N, TQueryReason::Fresh, 0},
    {"exactly_the_interval_ahead", Stored(Clock + Interval), N, TQueryReason::Future, N},
    {"not_a_number", Stored(std::numeric_limits<double>::quiet_NaN()), N,
     TQueryReason::NotANumber, N},
    {"infinite", Stored(std::numeric_limits<double>::infinity()), N, TQueryReason::NotANumber,
     N},
    {"unreadable", OfKind(TStampReading::TKind::Unreadable), N, TQueryReason::Unreadable, 0},
    {"none_could_be_made", OfKind(TStampReading::TKind::Absent), N, TQueryReason::NoStamp,
     N * 10 + 50},
    {"none_could_be_made_largest_n", OfKind(TStampReading::TKind::Absent),
     std::numeric_limits<std::int32_t>::max(), TQueryReason::NoStamp,
     std::numeric_limits<std::int32_t>::max()},
};

class QueryChanceTest : public testing::TestWithParam<TChanceRow> {};

// Age is compared only for stored, finite stamps, where it must be Clock minus the stamp. A stamp
// ahead of the clock gives a negative age.
TEST_P(QueryChanceTest, ReasonAndBound) {
    const auto& R = GetParam();
    const TQueryChance Chance = QueryChance(R.Stamp, Clock, Interval, R.Probability);
    EXPECT_EQ(Chance.Reason, R.Reason);
    EXPECT_EQ(Chance.Bound, R.Bound);
    if (R.Stamp.Kind == TStampReading::TKind::Stored && R.Reason != TQueryReason::NotANumber)
        EXPECT_DOUBLE_EQ(Chance.Age, Clock - R.Stamp.Value);
}

INSTANTIATE_TEST_SUITE_P(Rows, QueryChanceTest, testing::ValuesIn(ChanceRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
