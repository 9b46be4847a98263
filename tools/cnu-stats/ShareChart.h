#pragma once
// The chart of the report: each version's share of a day's queries, day by day, as inline SVG
// (a line and a dot per version and day, the axes with their ticks and titles, a legend).

#include <cstdint>
#include <string>
#include <vector>

struct TShareDay {
    std::int64_t FDay = 0;
    std::vector<std::uint64_t> FCounts; // per series, as FNames
};

struct TShareSeries {
    std::int64_t FFirstDay = 0, FLastDay = 0;
    std::vector<std::string> FNames; // the series: versions in order, "other" last
    std::vector<TShareDay> FDays;    // days with queries, in order
};

// The series' colours, in order; the last is for every series past the others.
extern const char* const SeriesColours[];
extern const unsigned SeriesColourCount;

std::string ShareChartSvg(const TShareSeries& Series);
