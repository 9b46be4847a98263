/*
 * Builds a single HTML report page from a tally of launcher queries and the per-file read results.
 * HtmlReport sums each cell's count per version, licence, language and answer kind. PickColumns
 * then keeps the largest values of each breakdown as columns and folds the rest into one "other"
 * column; versions keep their numeric order, the other breakdowns run largest first. One day-keyed
 * row map per breakdown is filled from the cells and fed to Table, and the version map also feeds
 * the share chart. Every text taken from a log passes through HtmlText before it enters the page.
 */
#include "HtmlReport.h"

#include "LogLine.h"
#include "LogReader.h"
#include "ShareChart.h"
#include "Tally.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace {

using TCounts = std::map<std::int64_t, std::vector<std::uint64_t>>; // day -> count per column

std::string Number(std::uint64_t N) {
    // Thin spaces between thousands keep large counts readable in any locale.
    std::string Digits = std::to_string(N), Out;
    for (std::size_t I = 0; I < Digits.size(); ++I) {
        // A thin space goes before each digit whose remaining count is a multiple of three. For
        // 1234567, which has 7 digits, the breaks come before index 1 and index 4, giving 1, 234,
        // 567.
        if (I > 0 && (Digits.size() - I) % 3 == 0)
            Out += "&#8201;";
        Out += Digits[I];
    }
    return Out;
}

// The columns of one breakdown: its values by total, the largest MaxColumns, the rest as "other".
struct TColumns {
    std::vector<std::string> FNames;   // shown, in order
    // Indexed like the Names given to PickColumns; a value with a zero total is never listed and
    // keeps column 0.
    std::vector<unsigned> FColumnOf;   // value index -> column
};

// At most this many values get columns of their own, plus "other". The one exception is exactly 17
// values, which all get named columns.
constexpr unsigned MaxColumns = 16;

// Values with a zero total are dropped first. The MaxColumns largest by total are shown, and
// stable_sort keeps equal totals in index order. With KeepOrder the shown columns follow the given
// order, otherwise largest first. Every value not shown maps to the single "other" column after
// them. Example: with 20 nonzero values there are 16 named columns, and "other" becomes column 16,
// holding the 4 smallest.
TColumns PickColumns(const std::vector<std::string>& Names, const std::vector<std::uint64_t>& Totals,
                     bool KeepOrder) {
    std::vector<unsigned> Order;
    for (unsigned I = 0; I < Names.size(); ++I)
        if (Totals[I] > 0)
            Order.push_back(I);
    std::vector<unsigned> ByTotal = Order;
    std::stable_sort(ByTotal.begin(), ByTotal.end(),
                     [&](unsigned A, unsigned B) { return Totals[A] > Totals[B]; });
    std::vector<bool> Shown(Names.size(), false);
    for (std::size_t I = 0; I < ByTotal.size() && I < MaxColumns; ++I)
        Shown[ByTotal[I]] = true;
    if (ByTotal.size() == MaxColumns + 1)
        Shown[ByTotal.back()] = true; // one more column beats an "other" of one value
    TColumns Columns;
    Columns.FColumnOf.assign(Names.size(), 0);
    const std::vector<unsigned>& Listed = KeepOrder ? Order : ByTotal;
    for (unsigned I : Listed)
        if (Shown[I]) {
            Columns.FColumnOf[I] = static_cast<unsigned>(Columns.FNames.size());
            Columns.FNames.push_back(Names[I]);
        }
    bool Other = false;
    // Each hidden value gets the index that "other" will take, which equals FNames.size() once all
    // shown names are pushed.
    for (unsigned I : Order)
        if (!Shown[I]) {
            Columns.FColumnOf[I] = static_cast<unsigned>(Columns.FNames.size());
            Other = true;
        }
    if (Other)
        Columns.FNames.push_back("other");
    return Columns;
}

// Writes a heading and a table with one row per day in Rows, ascending because std::map orders its
// keys. Each row starts with an "all" column holding its sum, and zero counts get the class the
// style greys. Names are escaped here, but Id, Title and First go in as markup, and the callers
// shown pass literals there.
void Table(std::string& Out, const std::string& Id, const std::string& Title, const std::string& First,
           const std::vector<std::string>& Names, const TCounts& Rows) {
    Out += "<h2 id=\"" + Id + "\">" + Title + "</h2>\n<table id=\"" + Id +
           "-table\">\n<thead><tr><th>" + First + "</th><th>all</th>";
    for (const std::string& Name : Names)
        Out += "<th>" + HtmlText(Name) + "</th>";
    Out += "</tr></thead>\n<tbody>\n";
    for (const auto& [Day, Counts] : Rows) {
        std::uint64_t All = 0;
        for (std::uint64_t C : Counts)
            All += C;
        Out += "<tr><th>" + DayText(Day) + "</th><td>" + Number(All) + "</td>";
        for (std::uint64_t C : Counts)
            Out += C ? "<td>" + Number(C) + "</td>" : "<td class=\"zero\">0</td>";
        Out += "</tr>\n";
    }
    Out += "</tbody>\n</table>\n";
}

std::string VersionText(const TVersion& V) {
    // A major of all one bits is shown as "(other)". Any other version is major.minor in decimal,
    // so 1.10 stays 1.10, not 1.1.
    if (V.FMajor == ~std::uint64_t(0))
        return "(other)";
    return std::to_string(V.FMajor) + "." + std::to_string(V.FMinor);
}

// Embedded in the page, so nothing is fetched. The zero and warning classes match those that Table
// and the summary rows set.
const char* const Style = R"(
body { font: 15px/1.45 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #222;
       margin: 24px 32px; max-width: 1200px; }
h1 { font-size: 22px; margin: 0 0 8px; }
h2 { font-size: 17px; margin: 28px 0 8px; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { border: 1px solid #ccc; padding: 2px 8px; }
td { text-align: right; }
thead th { background: #f0f0f0; }
td.zero { color: #aaa; }
.summary td:first-child { text-align: left; }
.warning { color: #a00; }
pre { background: #f6f6f6; padding: 8px; overflow-x: auto; white-space: pre-wrap; }
svg text { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
)";

} // namespace

std::string HtmlText(const std::string& Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (unsigned char C : Text) {
        switch (C) {
        case '&': Out += "&amp;"; break;
        case '<': Out += "&lt;"; break;
        case '>': Out += "&gt;"; break;
        case '"': Out += "&quot;"; break;
        case '\'': Out += "&#39;"; break;
        default:
            // Control bytes, DEL and every byte of 0x80 or above become four visible characters;
            // for example, byte 0x1B is written as \x1B.
            if (C < 0x20 || C >= 0x7F) {
                char Hex[8];
                std::snprintf(Hex, sizeof Hex, "\\x%02X", C);
                Out += Hex;
            } else {
                Out += static_cast<char>(C);
            }
        }
    }
    return Out;
}

// Input.FTally is dereferenced without a check, so it must be set.
std::string HtmlReport(const TReportInput& Input) {
    const TTally& Tally = *Input.FTally;
    const std::vector<TCell> Cells = Tally.Cells();
    std::vector<std::string> VersionNames;
    for (const TVersion& V : Tally.Versions())
        VersionNames.push_back(VersionText(V));
    // The versions in their order (1.9 before 1.10), whatever order the log met them in.
    std::vector<unsigned> VersionOrder(VersionNames.size());
    for (unsigned I = 0; I < VersionOrder.size(); ++I)
        VersionOrder[I] = I;
    std::sort(VersionOrder.begin(), VersionOrder.end(), [&](unsigned A, unsigned B) {
        const TVersion &X = Tally.Versions()[A], &Y = Tally.Versions()[B];
        return X.FMajor != Y.FMajor ? X.FMajor < Y.FMajor : X.FMinor < Y.FMinor;
    });
    std::vector<std::string> SortedNames;
    // SortedIndex maps a tally version index to its place in the sorted list. Cells carry tally
    // indices, so every per-version sum goes through this map.
    std::vector<unsigned> SortedIndex(VersionNames.size());
    for (unsigned I = 0; I < VersionOrder.size(); ++I) {
        SortedNames.push_back(VersionNames[VersionOrder[I]]);
        SortedIndex[VersionOrder[I]] = I;
    }

    std::vector<std::uint64_t> VersionTotals(SortedNames.size()), LicenceTotals(Tally.Licences().size()),
        LanguageTotals(Tally.Languages().size());
    std::array<std::uint64_t, AnswerKinds> AnswerTotals{};
    // Both stay 0 when there are no cells; the heading then omits the range and the chart gives
    // way to a sentence.
    std::int64_t FirstDay = 0, LastDay = 0;
    for (std::size_t I = 0; I < Cells.size(); ++I) {
        const TCell& C = Cells[I];
        VersionTotals[SortedIndex[C.FVersion]] += C.FCount;
        LicenceTotals[C.FLicence] += C.FCount;
        LanguageTotals[C.FLanguage] += C.FCount;
        AnswerTotals[static_cast<unsigned>(C.FAnswer)] += C.FCount;
        if (I == 0 || C.FDay < FirstDay)
            FirstDay = C.FDay;
        if (I == 0 || C.FDay > LastDay)
            LastDay = C.FDay;
    }
    // Versions keep numeric order as columns, while licences and languages come largest first.
    const TColumns Versions = PickColumns(SortedNames, VersionTotals, true);
    const TColumns Licences = PickColumns(Tally.Licences(), LicenceTotals, false);
    const TColumns Languages = PickColumns(Tally.Languages(), LanguageTotals, false);
    TCounts ByVersion, ByLicence, ByLanguage, ByAnswer;
    for (const TCell& C : Cells) {
        // Each row is resized to its breakdown's width on every use. A day first met in any cell
        // therefore gets a full row of zeros before its count is added.
        auto Add = [&](TCounts& Rows, std::size_t Width, unsigned Column) {
            std::vector<std::uint64_t>& Row = Rows[C.FDay];
            Row.resize(Width);
            Row[Column] += C.FCount;
        };
        Add(ByVersion, Versions.FNames.size(), Versions.FColumnOf[SortedIndex[C.FVersion]]);
        Add(ByLicence, Licences.FNames.size(), Licences.FColumnOf[C.FLicence]);
        Add(ByLanguage, Languages.FNames.size(), Languages.FColumnOf[C.FLanguage]);
        Add(ByAnswer, AnswerKinds, static_cast<unsigned>(C.FAnswer));
    }

    // Totals over all files for the summary. Problems records whether any file carries a problem
    // note, which adds a warning under the file table.
    std::uint64_t Unreadable = 0, Lines = 0;
    bool Problems = false;
    for (const TLogFile& F : Input.FFiles) {
        Unreadable += F.FUnreadable;
        Lines += F.FLines;
        Problems = Problems || !F.FProblem.empty();
    }

    std::string Out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<title>Update queries</title>\n<style>";
    Out += Style;
    Out += "</style>\n</head>\n<body>\n<h1>Update queries";
    if (!Cells.empty())
        Out += ", " + DayText(FirstDay) + " to " + DayText(LastDay);
    Out += "</h1>\n<p>From the web server's access log: what the launchers asked (their installed "
           "version, licence and first language) and what they were answered, per day (UTC).</p>\n"
           "<table class=\"summary\" id=\"summary\">\n";
    // Name goes in as markup, since some names hold code tags, so only fixed text is passed. A
    // warning row is coloured only when its count is nonzero.
    auto Row = [&](const std::string& Name, std::uint64_t N, bool Warn) {
        Out += std::string("<tr") + (Warn && N ? " class=\"warning\"" : "") + "><td>" + Name +
               "</td><td>" + Number(N) + "</td></tr>\n";
    };
    Row("launcher queries", Tally.Queries(), false);
    Row("offers given", AnswerTotals[static_cast<unsigned>(TAnswer::Offer)], false);
    Row("<code>NO</code> answers", AnswerTotals[static_cast<unsigned>(TAnswer::No)], false);
    Row("other status (read as <code>NO</code>)", AnswerTotals[static_cast<unsigned>(TAnswer::Error)], false);
    // The not-logged row and the out-of-range row appear only when their counts are nonzero. The
    // unreadable-lines row always appears, coloured when nonzero.
    if (AnswerTotals[static_cast<unsigned>(TAnswer::NotLogged)])
        Row("answered, offer or <code>NO</code> not logged (php -S)",
            AnswerTotals[static_cast<unsigned>(TAnswer::NotLogged)], false);
    Row("other requests", Tally.OtherRequests(), false);
    if (Tally.OutOfRange())
        Row("queries dated before 1970 or after 2149", Tally.OutOfRange(), true);
    Row("lines read", Lines, false);
    Row("lines that could not be read", Unreadable, true);
    Out += "</table>\n";

    Out += "<h2 id=\"chart\">Each version's share of the day's queries</h2>\n";
    TShareSeries Chart;
    Chart.FFirstDay = FirstDay;
    Chart.FLastDay = LastDay;
    // The chart gets the same columns and day rows as the version table, so its shares match that
    // table.
    Chart.FNames = Versions.FNames;
    for (const auto& [Day, Counts] : ByVersion)
        Chart.FDays.push_back({Day, Counts});
    Out += Cells.empty() ? std::string("<p>No launcher queries in these logs.</p>\n")
                         : ShareChartSvg(Chart);

    // These are read in the order of the ByAnswer columns, which are indexed by the numeric value
    // of TAnswer.
    const std::vector<std::string> AnswerNames = {"offer", "NO", "other status", "not logged"};
    Table(Out, "answers", "Answers per day", "day", AnswerNames, ByAnswer);
    Table(Out, "versions", "Queries per day by installed version", "day", Versions.FNames, ByVersion);
    Table(Out, "licences", "Queries per day by licence", "day", Licences.FNames, ByLicence);
    Table(Out, "languages", "Queries per day by the user's first language", "day", Languages.FNames,
          ByLanguage);

    Out += "<h2 id=\"files\">Files read</h2>\n<table id=\"files-table\">\n<thead><tr><th>file</th>"
           "<th>lines</th><th>requests</th><th>unreadable</th><th>note</th></tr></thead>\n<tbody>\n";
    // Path and problem text are escaped. The unreadable count is marked as a warning only when
    // nonzero, and the note only when non-empty.
    for (const TLogFile& F : Input.FFiles) {
        Out += "<tr><td style=\"text-align:left\">" + HtmlText(F.FPath) + (F.FGzip ? " (gzip)" : "") +
               "</td><td>" + Number(F.FLines) + "</td><td>" + Number(F.FRequests) + "</td><td" +
               (F.FUnreadable ? " class=\"warning\"" : "") + ">" + Number(F.FUnreadable) +
               "</td><td" + (F.FProblem.empty() ? "" : " class=\"warning\"") + " style=\"text-align:left\">" +
               HtmlText(F.FProblem) + "</td></tr>\n";
    }
    Out += "</tbody>\n</table>\n";
    if (Problems)
        Out += "<p class=\"warning\">A file not read to its end was counted up to its damage.</p>\n";
    if (Unreadable) {
        // Each example is written as path:line: text, escaped, for as many lines as FExamples
        // holds.
        Out += "<h2 id=\"unreadable\">Lines that could not be read</h2>\n<p>" + Number(Unreadable) +
               " line(s) in none of the forms the guide configures; the first ones:</p>\n<pre>";
        for (const TUnreadableLine& L : Input.FExamples)
            Out += HtmlText(L.FPath) + ":" + std::to_string(L.FLineNumber) + ": " + HtmlText(L.FText) + "\n";
        Out += "</pre>\n";
    }
    Out += "</body>\n</html>\n";
    return Out;
}
