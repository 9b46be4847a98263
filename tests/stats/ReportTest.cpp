// Logs into the report: plain and gzip files (several members, cut, damaged, lines across the
// reader's blocks), the tally and the page's content (its counts per day, version, licence and
// language, offers and NO told apart, the chart, the escaping of what clients sent).
#include "HtmlReport.h"
#include "LogReader.h"
#include "Tally.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <zlib.h>

namespace {

// Builds one gzip member in memory. WindowBits 15+16 makes zlib write a gzip header and trailer
// instead of a zlib wrapper.
std::string Gzip(const std::string& Text) {
    z_stream S;
    std::memset(&S, 0, sizeof S);
    EXPECT_EQ(deflateInit2(&S, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound plus slack is enough room for a single Z_FINISH call to end the stream, which
    // the next check expects.
    std::string Out(deflateBound(&S, Text.size()) + 64, '\0');
    S.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data()));
    S.avail_in = static_cast<uInt>(Text.size());
    S.next_out = reinterpret_cast<Bytef*>(Out.data());
    S.avail_out = static_cast<uInt>(Out.size());
    EXPECT_EQ(deflate(&S, Z_FINISH), Z_STREAM_END);
    // Out is cut to the bytes actually written, because the extra room must not follow the gzip
    // member as stray bytes.
    Out.resize(S.total_out);
    deflateEnd(&S);
    return Out;
}

// Builds one request line in the format the parser reads: the zone is fixed at +0000, and the line
// ends in \n. The Query text goes after "?".
std::string Line(const std::string& Time, const std::string& Host, const std::string& Query,
                 int Status, int Size) {
    return "[" + Time + " +0000] \"" + Host + "\" \"GET /checknewupdates.php?" + Query +
           " HTTP/1.1\" " + std::to_string(Status) + " " + std::to_string(Size) + "\n";
}

const std::string Public = "public.korvan.updates.korvan.example";
const std::string Enterprise = "enterprise.korvan.updates.korvan.example";

// Two days: on the 17th four 1.0 queries (two offers, a NO, a 500), on the 18th a 1.0 offer,
// three 1.2 NO (one enterprise, one in German), and one line nobody can read.
std::string TwoDays() {
    // Ten lines in all. The 500 line is a query but neither an offer nor a NO. The favicon line is
    // a request but no query, which gives 8 queries and 1 other request.
    return Line("17/Dec/2026:10:00:00", Public, "version=1.0", 200, 61) +
           Line("17/Dec/2026:10:00:01", Public, "version=1.0", 200, 61) +
           Line("17/Dec/2026:11:00:00", Public, "version=1.0", 200, 2) +
           Line("17/Dec/2026:12:00:00", Public, "version=1.0", 500, 300) +
           Line("18/Dec/2026:00:00:00", Public, "version=1.0", 200, 61) +
           Line("18/Dec/2026:08:00:00", Enterprise, "version=1.2", 200, 2) +
           Line("18/Dec/2026:09:00:00", Public, "version=1.2&languages=de-DE,de", 200, 2) +
           Line("18/Dec/2026:23:59:59", Public, "version=1.2", 200, 2) +
           "this is no log line\n" +
           "[18/Dec/2026:23:59:59 +0000] \"" + Public + "\" \"GET /favicon.ico HTTP/1.1\" 404 9\n";
}

// The cells of the row for DAY in the table with id TABLE, tags taken out.
std::vector<std::string> Row(const std::string& Page, const std::string& Table, const std::string& Day) {
    const std::size_t Start = Page.find("<table id=\"" + Table + "-table\">");
    const std::size_t End = Page.find("</table>", Start);
    const std::size_t At = Page.find("<tr><th>" + Day + "</th>", Start);
    // Returns no cells when the table or row is missing, or when the row found lies after this
    // table's end and so belongs to a later table.
    if (Start == std::string::npos || At == std::string::npos || At > End)
        return {};
    const std::string Text = Page.substr(At, Page.find("</tr>", At) - At);
    std::vector<std::string> Cells;
    // The regex only matches cells whose content holds no tag. It is static, so it is compiled
    // once across all calls.
    static const std::regex Cell("<t[hd][^>]*>([^<]*)</t[hd]>");
    for (auto I = std::sregex_iterator(Text.begin(), Text.end(), Cell); I != std::sregex_iterator(); ++I)
        Cells.push_back(std::regex_replace((*I)[1].str(), std::regex("&#8201;"), ""));
    return Cells;
}

// Collects only bare <th> cells up to </thead>. There is no npos check, so a missing table makes
// substr throw std::out_of_range.
std::vector<std::string> Header(const std::string& Page, const std::string& Table) {
    const std::size_t Start = Page.find("<table id=\"" + Table + "-table\">");
    const std::size_t End = Page.find("</thead>", Start);
    const std::string Text = Page.substr(Start, End - Start);
    std::vector<std::string> Cells;
    static const std::regex Cell("<th>([^<]*)</th>");
    for (auto I = std::sregex_iterator(Text.begin(), Text.end(), Cell); I != std::sregex_iterator(); ++I)
        Cells.push_back((*I)[1].str());
    return Cells;
}

using TStrings = std::vector<std::string>;

// Tally is declared before Reader, which is built with a reference to it, so this member order
// must stay. Input gathers every file read in a test so the page covers them all.
class Reading : public testing::Test {
protected:
    TTally Tally;
    TLogReader Reader{Tally};
    TReportInput Input;

    // Returns a copy of the file's summary, which is also kept in Input for the page.
    TLogFile Read(const std::string& Name, const std::string& Bytes) {
        Input.FFiles.push_back(Reader.ReadBytes(Name, Bytes));
        return Input.FFiles.back();
    }
    // Call this only after all reads, since it takes the reader's examples as they are at this
    // moment.
    std::string Page() {
        Input.FTally = &Tally;
        Input.FExamples = Reader.Examples();
        return HtmlReport(Input);
    }
};

// Worked answers: on the 17th, two 61-byte bodies are offers, one 2-byte body is a NO and the 500
// counts as other. On the 18th there is one offer and three NO.
TEST_F(Reading, ReportCountsPerDayVersionLicenceLanguageAndAnswer) {
    const TLogFile File = Read("access.log", TwoDays());
    EXPECT_EQ(File.FLines, 10u);
    EXPECT_EQ(File.FRequests, 9u);
    EXPECT_EQ(File.FUnreadable, 1u);
    EXPECT_EQ(Tally.Queries(), 8u);
    EXPECT_EQ(Tally.OtherRequests(), 1u);
    const std::string Html = Page();
    EXPECT_EQ(Header(Html, "answers"), (TStrings{"day", "all", "offer", "NO", "other status", "not logged"}));
    EXPECT_EQ(Row(Html, "answers", "2026-12-17"), (TStrings{"2026-12-17", "4", "2", "1", "1", "0"}));
    EXPECT_EQ(Row(Html, "answers", "2026-12-18"), (TStrings{"2026-12-18", "4", "1", "3", "0", "0"}));
    EXPECT_EQ(Header(Html, "versions"), (TStrings{"day", "all", "1.0", "1.2"}));
    EXPECT_EQ(Row(Html, "versions", "2026-12-18"), (TStrings{"2026-12-18", "4", "1", "3"}));
    EXPECT_EQ(Header(Html, "licences"), (TStrings{"day", "all", "public", "enterprise"}));
    EXPECT_EQ(Row(Html, "licences", "2026-12-18"), (TStrings{"2026-12-18", "4", "3", "1"}));
    // Only the first tag of "de-DE,de" is counted, and it shows in lower case.
    EXPECT_EQ(Header(Html, "languages"), (TStrings{"day", "all", "(none)", "de-de"}));
    EXPECT_EQ(Row(Html, "languages", "2026-12-17"), (TStrings{"2026-12-17", "4", "4", "0"}));
    EXPECT_EQ(Row(Html, "languages", "2026-12-18"), (TStrings{"2026-12-18", "4", "3", "1"}));
    EXPECT_NE(Html.find("<h1>Update queries, 2026-12-17 to 2026-12-18</h1>"), std::string::npos);
    // The unreadable line is counted and shown with its place.
    EXPECT_NE(Html.find("access.log:9: this is no log line"), std::string::npos);
    EXPECT_NE(Html.find("<tr class=\"warning\"><td>lines that could not be read</td><td>1</td>"),
              std::string::npos);
}

TEST_F(Reading, ChartHasASeriesPerVersionWithItsSharesAndLabelledAxes) {
    Read("access.log", TwoDays());
    const std::string Html = Page();
    const std::size_t Start = Html.find("<svg"), End = Html.find("</svg>");
    ASSERT_NE(Start, std::string::npos);
    const std::string Svg = Html.substr(Start, End - Start);
    // 1.0: all of the 17th, a quarter of the 18th; 1.2: none, then three quarters. The plot is
    // 330 high from y = 20: 100 % at 20, 25 % at 267.5, 75 % at 102.5, 0 % at 350.
    std::smatch M;
    ASSERT_TRUE(std::regex_search(Svg, M, std::regex("data-version=\"1.0\"><polyline[^>]*points=\"([^\"]*)\"")));
    // Each point is followed by a space. x = 70 is the first day and x = 770 the last, so two days
    // span the full width.
    EXPECT_EQ(M[1].str(), "70.0,20.0 770.0,267.5 ");
    ASSERT_TRUE(std::regex_search(Svg, M, std::regex("data-version=\"1.2\"><polyline[^>]*points=\"([^\"]*)\"")));
    EXPECT_EQ(M[1].str(), "70.0,350.0 770.0,102.5 ");
    for (const char* Label : {">Day (UTC)</text>", ">Share of the day's queries</text>", ">0 %</text>",
                              ">100 %</text>", ">2026-12-17</text>", ">2026-12-18</text>",
                              ">version 1.0</text>", ">version 1.2</text>"})
        EXPECT_NE(Svg.find(Label), std::string::npos) << Label;
}

TEST_F(Reading, PageIsSelfContainedAndEscapesWhatClientsSent) {
    Read("access.log", Line("18/Dec/2026:08:00:00", "<script>alert(1)</script>.korvan.x", "version=1.0", 200, 2) +
                           Line("18/Dec/2026:08:00:00", Public, "version=1.0&languages=x-<b>", 200, 2) +
                           "<img onerror=alert(1)>\n\x1b[31m\xff\n");
    const std::string Html = Page();
    EXPECT_EQ(Html.find("<script"), std::string::npos);
    EXPECT_EQ(Html.find("<img"), std::string::npos);
    EXPECT_EQ(Html.find('\x1b'), std::string::npos);
    EXPECT_NE(Html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // The control byte and the invalid byte must appear as \x plus two upper-case hex digits,
    // never raw.
    EXPECT_NE(Html.find("\\x1B[31m"), std::string::npos);
    EXPECT_NE(Html.find("\\xFF"), std::string::npos);
    // Nothing is fetched: no source, link or style sheet outside the page (the SVG namespace
    // is a name, never loaded).
    for (const char* Fetch : {" src=", " href=", "url(", "@import", "<link", "https://"})
        EXPECT_EQ(Html.find(Fetch), std::string::npos) << Fetch;
    EXPECT_EQ(Html.find("http://"), Html.find("http://www.w3.org/2000/svg"));
}

TEST_F(Reading, ManyDistinctHostsFoldIntoOther) {
    std::string Log;
    // Every host here is distinct, giving MaxNames + 50 licences. All are counted as queries, and
    // the licence list is capped by folding the rest into "(other)".
    for (unsigned I = 0; I < TTally::MaxNames + 50; ++I)
        Log += Line("18/Dec/2026:08:00:00", "l" + std::to_string(I) + ".korvan.x", "version=1.0", 200, 2);
    Read("flood.log", Log);
    EXPECT_EQ(Tally.Queries(), TTally::MaxNames + 50);
    ASSERT_EQ(Tally.Licences().back(), "(other)");
    EXPECT_LE(Tally.Licences().size(), TTally::MaxNames + 2);
    const std::vector<std::string> Head = Header(Page(), "licences");
    EXPECT_EQ(Head.back(), "other");
}

TEST_F(Reading, GzipIsReadLikeThePlainFile) {
    const std::string Log = TwoDays();
    const TLogFile Plain = Read("access.log", Log);
    const TLogFile Packed = Read("access.log.2.gz", Gzip(Log));
    EXPECT_TRUE(Packed.FGzip);
    EXPECT_EQ(Packed.FProblem, "");
    EXPECT_EQ(Packed.FLines, Plain.FLines);
    EXPECT_EQ(Packed.FRequests, Plain.FRequests);
    // Both files feed the same Tally, so 8 queries each make 16.
    EXPECT_EQ(Tally.Queries(), 16u);
}

TEST_F(Reading, GzipOfSeveralMembers) {
    // There are three concatenated members, and the empty one adds no lines; 10 plus 10 gives 20
    // lines.
    const TLogFile File = Read("access.log.gz", Gzip(TwoDays()) + Gzip(TwoDays()) + Gzip(""));
    EXPECT_EQ(File.FProblem, "");
    EXPECT_EQ(File.FLines, 20u);
    EXPECT_EQ(Tally.Queries(), 16u);
}

// Lines that cross the reader's blocks of inflated text (1 MiB) come out whole.
TEST_F(Reading, LinesAcrossInflatedBlocks) {
    std::string Log;
    unsigned Lines = 0;
    // 3 << 20 is 3 MiB, so several block boundaries fall inside the text. The version varies with
    // the line number mod 7 and the size with mod 3, so lines differ in length and the cuts land
    // at varied places.
    while (Log.size() < 3u << 20) {
        Log += Line("18/Dec/2026:08:00:00", Public, "version=1." + std::to_string(Lines % 7), 200,
                    Lines % 3 ? 2 : 61);
        ++Lines;
    }
    const TLogFile File = Read("big.log.gz", Gzip(Log));
    EXPECT_EQ(File.FLines, Lines);
    EXPECT_EQ(File.FUnreadable, 0u);
    EXPECT_EQ(Tally.Queries(), Lines);
}

TEST_F(Reading, CutGzipIsReadUpToTheCut) {
    std::string Log;
    for (int I = 0; I < 5000; ++I)
        Log += Line("18/Dec/2026:08:00:00", Public, "version=1." + std::to_string(I), 200, 2);
    const std::string Packed = Gzip(Log);
    // Only the first half of the compressed bytes is kept, so the stream ends without its trailer.
    const TLogFile File = Read("access.log.gz", Packed.substr(0, Packed.size() / 2));
    EXPECT_EQ(File.FProblem, "cut short: the gzip data ends before its end");
    EXPECT_GT(Tally.Queries(), 100u);
    EXPECT_LT(Tally.Queries(), 5000u);
    EXPECT_LE(File.FUnreadable, 1u); // the line the cut went through
    EXPECT_NE(Page().find("cut short"), std::string::npos);
}

TEST_F(Reading, DamagedGzipIsReadUpToTheDamage) {
    std::string Packed = Gzip(TwoDays());
    // Overwrites the bytes after the first twelve and before the last eight. That keeps the
    // 10-byte gzip header and the 8-byte trailer, so the damage lands in the compressed data.
    // rfind(..., 0) == 0 checks that FProblem starts with the text.
    for (std::size_t I = 12; I < Packed.size() - 8; ++I)
        Packed[I] = static_cast<char>(0xFF);
    const TLogFile File = Read("access.log.gz", Packed);
    EXPECT_EQ(File.FProblem.rfind("damaged gzip data", 0), 0u) << File.FProblem;
}

TEST_F(Reading, GzipWithBytesAfterItsEnd) {
    // The queries of the whole member still count even though bytes follow it.
    const TLogFile File = Read("access.log.gz", Gzip(TwoDays()) + "tail");
    EXPECT_EQ(File.FProblem, "bytes after the end of the gzip data");
    EXPECT_EQ(Tally.Queries(), 8u);
}

TEST_F(Reading, PlainFileCutInItsLastLine) {
    const std::string Log = TwoDays() + Line("18/Dec/2026:08:00:00", Public, "version=1.0", 200, 2);
    // Dropping 20 bytes, including the \n, cuts into the eleventh line, so it becomes the second
    // unreadable line while the queries stay at 8.
    const TLogFile File = Read("access.log", Log.substr(0, Log.size() - 20));
    EXPECT_EQ(File.FLines, 11u);
    EXPECT_EQ(File.FUnreadable, 2u);
    EXPECT_EQ(Tally.Queries(), 8u);
}

TEST_F(Reading, LastLineWithoutLineBreak) {
    const std::string Log = Line("18/Dec/2026:08:00:00", Public, "version=1.0", 200, 2);
    // Only the final \n is removed; the last line must still be read and counted.
    const TLogFile File = Read("access.log", Log.substr(0, Log.size() - 1));
    EXPECT_EQ(File.FUnreadable, 0u);
    EXPECT_EQ(Tally.Queries(), 1u);
}

// A large plain file is read in parts by several threads: the same counts, the same page, the
// unreadable lines with their numbers in the whole file.
TEST(LogFiles, ReadInPartsLikeInOne) {
    std::string Log;
    for (int I = 0; I < 400; ++I) {
        Log += TwoDays();
        // The condition I % 50 == 7 holds for I = 7, 57, … 357, adding eight lines on the 19th,
        // each with its own host and 2.x version. The 400 copies give 400 junk lines.
        if (I % 50 == 7)
            Log += Line("19/Dec/2026:08:00:00", "l" + std::to_string(I) + ".korvan.x", "version=2." + std::to_string(I), 200, 2);
    }
    TTally One, Parts;
    TLogReader Whole(One, 1), Parallel(Parts, 4, 4096);
    TReportInput A, B;
    A.FFiles.push_back(Whole.ReadBytes("access.log", Log));
    B.FFiles.push_back(Parallel.ReadBytes("access.log", Log));
    A.FTally = &One;
    B.FTally = &Parts;
    A.FExamples = Whole.Examples();
    B.FExamples = Parallel.Examples();
    EXPECT_EQ(B.FFiles[0].FLines, A.FFiles[0].FLines);
    EXPECT_EQ(B.FFiles[0].FUnreadable, 400u);
    EXPECT_EQ(Parts.Queries(), One.Queries());
    // Examples stop at MaxExamples, and each one's line number must count from the start of the
    // whole file in both readers.
    ASSERT_EQ(B.FExamples.size(), TLogReader::MaxExamples);
    for (std::size_t I = 0; I < B.FExamples.size(); ++I)
        EXPECT_EQ(B.FExamples[I].FLineNumber, A.FExamples[I].FLineNumber) << I;
    // The two pages must be identical byte for byte.
    EXPECT_EQ(HtmlReport(B), HtmlReport(A));
}

TEST(LogFiles, MappedFromDiskAndAMissingOneIsAnError) {
    TTempFolder Folder;
    Folder.Write("access.log", TwoDays());
    Folder.Write("empty.log", "");
    TTally Tally;
    TLogReader Reader(Tally);
    EXPECT_EQ(Reader.ReadFile(Folder / "access.log").FRequests, 9u);
    // An empty file reads as zero lines without error, while a missing path and a folder path both
    // throw.
    EXPECT_EQ(Reader.ReadFile(Folder / "empty.log").FLines, 0u);
    EXPECT_THROW(Reader.ReadFile(Folder / "missing.log"), std::runtime_error);
    EXPECT_THROW(Reader.ReadFile(Folder.Path().string()), std::runtime_error);
}

TEST(EmptyReport, SaysSo) {
    TTally Tally;
    TReportInput Input;
    Input.FTally = &Tally;
    const std::string Html = HtmlReport(Input);
    EXPECT_NE(Html.find("No launcher queries in these logs."), std::string::npos);
    // With no queries the page says so and draws no chart.
    EXPECT_EQ(Html.find("<svg"), std::string::npos);
}

} // namespace
