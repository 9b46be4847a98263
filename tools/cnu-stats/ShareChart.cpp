/*
 * Draws a fixed-size SVG line chart of each version's share of the day's queries, one point per
 * day of the series. Days map linearly onto the plot's width and shares from 0 to 1 onto its
 * height; the grid and date ticks go first, then one polyline with dots per name and a legend
 * entry right of the plot. Colours follow the names' order in a palette whose last colour is
 * shared by "other" and by every name past the ninth. Each coordinate is written with one decimal
 * place.
 */
#include "ShareChart.h"

#include "HtmlReport.h"
#include "LogLine.h"

#include <cstdio>
#include <vector>

const char* const SeriesColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                     "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};
// 10 colours.
const unsigned SeriesColourCount = sizeof SeriesColours / sizeof SeriesColours[0];

namespace {

constexpr double Width = 960, Height = 420;
// With these margins the plot is 700 by 330 units, x from 70 to 770 and y from 20 to 350.
constexpr double Left = 70, Right = 190, Top = 20, Bottom = 70; // the plot's margins
constexpr double PlotWidth = Width - Left - Right, PlotHeight = Height - Top - Bottom;

// One decimal place: 420 becomes "420.0".
std::string Fixed(double V) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.1f", V);
    return Text;
}

} // namespace

std::string ShareChartSvg(const TShareSeries& Series) {
    // FFirstDay must not be after FLastDay: the tick loop below needs at least one day.
    const std::int64_t Span = Series.FLastDay - Series.FFirstDay;
    // Example: Span 10, a day 5 after the first: 70 + 700 × 0.5 = 420.
    auto X = [&](std::int64_t Day) {
        // One day alone sits in the middle.
        return Span == 0 ? Left + PlotWidth / 2
                         : Left + PlotWidth * double(Day - Series.FFirstDay) / double(Span);
    };
    // Share 1 lies at y 20 and 0 at y 350, so higher shares draw higher.
    auto Y = [&](double Share) { return Top + PlotHeight * (1 - Share); };
    std::string Out = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"share-chart\" width=\"" +
                      Fixed(Width) + "\" height=\"" + Fixed(Height) + "\" viewBox=\"0 0 " +
                      Fixed(Width) + " " + Fixed(Height) +
                      "\" role=\"img\" aria-label=\"Each version's share of the day's queries\">\n";
    Out += "<rect x=\"0\" y=\"0\" width=\"" + Fixed(Width) + "\" height=\"" + Fixed(Height) +
           "\" fill=\"#ffffff\"/>\n";
    // The y axis: 0 to 100 % with a grid line every 20 %.
    for (int Percent = 0; Percent <= 100; Percent += 20) {
        const std::string Ty = Fixed(Y(Percent / 100.0));
        Out += "<line x1=\"" + Fixed(Left) + "\" y1=\"" + Ty + "\" x2=\"" + Fixed(Left + PlotWidth) +
               "\" y2=\"" + Ty + "\" stroke=\"#dddddd\"/>\n";
        // The label ends 8 units left of the axis and 4 below its grid line, level with it.
        Out += "<text class=\"tick y\" x=\"" + Fixed(Left - 8) + "\" y=\"" + Fixed(Y(Percent / 100.0) + 4) +
               "\" text-anchor=\"end\" font-size=\"12\" fill=\"#333333\">" + std::to_string(Percent) +
               " %</text>\n";
    }
    // The x axis: a date every Step days from the first (at most 8), and the last day, which
    // takes the place of a date too close before it.
    const std::int64_t Step = Span <= 7 ? 1 : (Span + 6) / 7;
    // Step is the span over 7, rounded up. Example: Span 31 gives Step 5 and ticks at days 0, 5,
    // …, 30 after the first; the last day is 1 past 30, less than (5 + 1) / 2 = 3, so it replaces
    // 30.
    std::vector<std::int64_t> Ticks;
    for (std::int64_t Day = Series.FFirstDay; Day <= Series.FLastDay; Day += Step)
        Ticks.push_back(Day);
    if (Ticks.back() != Series.FLastDay) {
        // A lone tick is never replaced, so the first day keeps its date.
        if (Series.FLastDay - Ticks.back() < (Step + 1) / 2 && Ticks.size() > 1)
            Ticks.back() = Series.FLastDay;
        else
            Ticks.push_back(Series.FLastDay);
    }
    for (const std::int64_t Day : Ticks) {
        const std::string Tx = Fixed(X(Day));
        Out += "<line x1=\"" + Tx + "\" y1=\"" + Fixed(Top + PlotHeight) + "\" x2=\"" + Tx + "\" y2=\"" +
               Fixed(Top + PlotHeight + 5) + "\" stroke=\"#333333\"/>\n";
        Out += "<text class=\"tick x\" x=\"" + Tx + "\" y=\"" + Fixed(Top + PlotHeight + 20) +
               "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#333333\">" + DayText(Day) +
               "</text>\n";
    }
    // The y axis, then the x axis, drawn over the grid lines.
    Out += "<line x1=\"" + Fixed(Left) + "\" y1=\"" + Fixed(Top) + "\" x2=\"" + Fixed(Left) + "\" y2=\"" +
           Fixed(Top + PlotHeight) + "\" stroke=\"#333333\"/>\n";
    Out += "<line x1=\"" + Fixed(Left) + "\" y1=\"" + Fixed(Top + PlotHeight) + "\" x2=\"" +
           Fixed(Left + PlotWidth) + "\" y2=\"" + Fixed(Top + PlotHeight) + "\" stroke=\"#333333\"/>\n";
    Out += "<text class=\"axis-title x\" x=\"" + Fixed(Left + PlotWidth / 2) + "\" y=\"" +
           Fixed(Height - 18) + "\" text-anchor=\"middle\" font-size=\"14\" fill=\"#222222\">"
           "Day (UTC)</text>\n";
    // Rotated -90 about its own anchor, so it reads bottom to top left of the ticks.
    Out += "<text class=\"axis-title y\" x=\"18\" y=\"" + Fixed(Top + PlotHeight / 2) +
           "\" transform=\"rotate(-90 18 " + Fixed(Top + PlotHeight / 2) +
           ")\" text-anchor=\"middle\" font-size=\"14\" fill=\"#222222\">"
           "Share of the day's queries</text>\n";

    for (std::size_t S = 0; S < Series.FNames.size(); ++S) {
        // Names 0 to 8 take their own colour; any later one takes the last, the same as "other".
        const char* Colour = SeriesColours[S < SeriesColourCount - 1 ? S : SeriesColourCount - 1];
        if (Series.FNames[S] == "other")
            Colour = SeriesColours[SeriesColourCount - 1];
        std::string Points, Dots;
        for (const TShareDay& D : Series.FDays) {
            // The day's total over all versions; a day with none draws at share 0 instead of
            // dividing by zero.
            std::uint64_t All = 0;
            for (std::uint64_t C : D.FCounts)
                All += C;
            // A day with fewer counts than names has none for the missing ones.
            const std::uint64_t Mine = S < D.FCounts.size() ? D.FCounts[S] : 0;
            const std::string Px = Fixed(X(D.FDay)), Py = Fixed(Y(All ? double(Mine) / double(All) : 0));
            Points += Px + "," + Py + " ";
            Dots += "<circle cx=\"" + Px + "\" cy=\"" + Py + "\" r=\"4\" fill=\"" + Colour + "\"/>";
        }
        // The name goes through HtmlText both as attribute and as legend text.
        Out += "<g class=\"series\" data-version=\"" + HtmlText(Series.FNames[S]) + "\">";
        Out += "<polyline fill=\"none\" stroke=\"" + std::string(Colour) +
               "\" stroke-width=\"2.5\" points=\"" + Points + "\"/>" + Dots + "</g>\n";
        // The legend, right of the plot.
        const double Ly = Top + 10 + 22.0 * double(S);
        // Legend rows lie 22 units apart from y 30; the swatch spans 9 above to 5 below the row,
        // its label 20 units past the swatch's left edge.
        Out += "<rect x=\"" + Fixed(Left + PlotWidth + 20) + "\" y=\"" + Fixed(Ly - 9) +
               "\" width=\"14\" height=\"14\" fill=\"" + Colour + "\"/>";
        Out += "<text class=\"legend\" x=\"" + Fixed(Left + PlotWidth + 40) + "\" y=\"" + Fixed(Ly + 3) +
               "\" font-size=\"13\" fill=\"#222222\">" +
               (Series.FNames[S] == "other" ? std::string("other versions")
                                            : "version " + HtmlText(Series.FNames[S])) +
               "</text>\n";
    }
    Out += "</svg>\n";
    return Out;
}
