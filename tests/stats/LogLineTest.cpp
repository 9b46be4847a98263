// The access log's lines as each host writes them in the guide's format, and what the launcher's
// query says: a row per form, per escape, per way a line can be cut or damaged.
#include "LauncherQuery.h"
#include "LogLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

constexpr std::int64_t Dec18 = 1797562181; // 2026-12-18 02:49:41 UTC

// Only Name, Line and Kind are needed for every row. The fields after Kind default to zero or
// empty, so Blank and Unreadable rows give just those three.
struct TLineRow {
    const char* Name;
    std::string Line;
    TLineKind Kind;
    std::int64_t Seconds = 0;
    std::string Host = "", Method = "", Target = "";
    int Status = 0;
    std::int64_t Size = 0;
};

// gtest prints a failing row this way, by name and raw line, instead of dumping the structure's
// bytes.
void PrintTo(const TLineRow& R, std::ostream* Os) { *Os << R.Name << ": " << R.Line; }

const std::string Q = "/checknewupdates.php?version=1.0";
// FHost is expected to come back as exactly these bytes in the rows built from it.
const std::string Host = "public.korvan.updates.korvan.example";
const std::string Caddy =
    R"({"level":"info","ts":1797562181.3344,"logger":"http.log.access.log0","msg":"handled request",)"
    R"("request":{"remote_ip":"127.0.0.1","remote_port":"41230","client_ip":"127.0.0.1","proto":"HTTP/1.1",)"
    R"("method":"GET","host":"public.korvan.updates.korvan.example","uri":"/checknewupdates.php?version=1.0",)"
    R"("headers":{"User-Agent":["launcher"],"Accept":["text/html, */*"]},)"
    R"("tls":{"resumed":false,"version":772,"cipher_suite":4865,"proto":"","server_name":"public.korvan.updates.korvan.example"}},)"
    R"("bytes_read":0,"user_id":"","duration":0.000512,"size":2,"status":200,)"
    R"("resp_headers":{"Server":["Caddy"],"Content-Type":["text/plain"],"Content-Length":["2"]}})";

// Replaces the first occurrence of Old. If Old is absent, find gives npos and std::string::replace
// throws std::out_of_range while the row tables are being built, before any test runs.
std::string Replaced(std::string Text, const std::string& Old, const std::string& New) {
    return Text.replace(Text.find(Old), Old.size(), New);
}

// Worked times: 04:19:41 +0130 minus 1:30 and 21:49:41 -0500 on the 17th plus 5:00 both give
// 02:49:41 UTC on the 18th, so both equal Dec18. Caddy's ts values ending .3344 and .5 also give
// Dec18, so fractions are dropped, not rounded up. Escaped quotes stay escaped in FHost. A size of
// "-" reads as 0, while lines that carry no size expect -1.
const TLineRow LineRows[] = {
    {"apache_no", "[18/Dec/2026:02:49:41 +0000] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 200 2",
     TLineKind::Request, Dec18, Host, "GET", Q, 200, 2},
    {"nginx_offer_crlf", "[18/Dec/2026:02:49:41 +0000] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 200 61\r",
     TLineKind::Request, Dec18, Host, "GET", Q, 200, 61},
    {"zone_east", "[18/Dec/2026:04:19:41 +0130] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 200 2",
     TLineKind::Request, Dec18, Host, "GET", Q, 200, 2},
    {"zone_west_day_before", "[17/Dec/2026:21:49:41 -0500] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 200 2",
     TLineKind::Request, Dec18, Host, "GET", Q, 200, 2},
    {"apache_escaped_quote", "[18/Dec/2026:02:49:41 +0000] \"a\\\"b\" \"GET " + Q + " HTTP/1.1\" 404 9",
     TLineKind::Request, Dec18, "a\\\"b", "GET", Q, 404, 9},
    {"nginx_escaped_quote", "[18/Dec/2026:02:49:41 +0000] \"a\\x22 b\" \"GET " + Q + " HTTP/1.1\" 400 0",
     TLineKind::Request, Dec18, "a\\x22 b", "GET", Q, 400, 0},
    {"lighttpd_empty_body", "[18/Dec/2026:02:49:41 +0000] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 304 -",
     TLineKind::Request, Dec18, Host, "GET", Q, 304, 0},
    {"no_host_no_request", "[18/Dec/2026:02:49:41 +0000] \"-\" \"-\" 400 150",
     TLineKind::Request, Dec18, "-", "", "", 400, 150},
    {"caddy", Caddy, TLineKind::Request, Dec18, Host, "GET", Q, 200, 2},
    {"caddy_escaped_uri", Replaced(Caddy, "version=1.0", "version=1.0\\u0026languages=de"),
     TLineKind::Request, Dec18, Host, "GET", Q + "&languages=de", 200, 2},
    {"caddy_other_logger", R"({"level":"info","ts":1797562181.5,"logger":"tls","msg":"cleaning storage unit"})",
     TLineKind::Note, Dec18},
    {"php_s_request", "[Fri Dec 18 02:49:41 2026] 127.0.0.1:40312 [200]: GET " + Q,
     TLineKind::Request, Dec18, "", "GET", Q, 200, -1},
    {"php_s_not_found", "[Fri Dec 18 02:49:41 2026] [::1]:40312 [404]: GET /x.ico - No such file or directory",
     TLineKind::Request, Dec18, "", "GET", "/x.ico", 404, -1},
    {"php_s_accepted", "[Fri Dec 18 02:49:41 2026] 127.0.0.1:40312 Accepted", TLineKind::Note, Dec18},
    {"php_s_preconnection", "[Fri Dec 18 02:49:41 2026] 127.0.0.1:40312 Closed without sending a request; "
                            "it was probably just an unused speculative preconnection", TLineKind::Note, Dec18},
    {"php_s_started", "[Fri Dec 18 02:49:41 2026] PHP 8.2.29 Development Server (http://127.0.0.1:80) started",
     TLineKind::Note, Dec18},
    {"blank", "", TLineKind::Blank},
    {"blank_crlf", "\r", TLineKind::Blank},
    {"not_a_log", "GET /checknewupdates.php?version=1.0", TLineKind::Unreadable},
    {"combined_format", "127.0.0.1 - - [18/Dec/2026:02:49:41 +0000] \"GET " + Q + " HTTP/1.1\" 200 2 \"-\" \"-\"",
     TLineKind::Unreadable},
    {"bad_month", "[18/Dek/2026:02:49:41 +0000] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 200 2",
     TLineKind::Unreadable},
    {"bad_hour", "[18/Dec/2026:24:49:41 +0000] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 200 2",
     TLineKind::Unreadable},
    {"status_not_digits", "[18/Dec/2026:02:49:41 +0000] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 2x0 2",
     TLineKind::Unreadable},
    {"size_missing", "[18/Dec/2026:02:49:41 +0000] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 200 ",
     TLineKind::Unreadable},
    {"trailing_field", "[18/Dec/2026:02:49:41 +0000] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 200 2 x",
     TLineKind::Unreadable},
    {"cut_in_request", "[18/Dec/2026:02:49:41 +0000] \"" + Host + "\" \"GET /checknewupd", TLineKind::Unreadable},
    {"cut_in_time", "[18/Dec/2026:02:4", TLineKind::Unreadable},
    {"cut_after_status", "[18/Dec/2026:02:49:41 +0000] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 200",
     TLineKind::Unreadable},
    {"caddy_cut", Caddy.substr(0, Caddy.size() / 2), TLineKind::Unreadable},
    {"caddy_cut_last_brace", Caddy.substr(0, Caddy.size() - 1), TLineKind::Unreadable},
    {"caddy_no_size", Replaced(Caddy, "\"size\":2,", ""), TLineKind::Unreadable},
    {"caddy_trailing_bytes", Caddy + "}", TLineKind::Unreadable},
    {"php_s_cut", "[Fri Dec 18 02:49:41 2026] 127.0.0.1:40312 [20", TLineKind::Unreadable},
    {"php_error_line", "[Fri Dec 18 02:49:41 2026] PHP Warning:  Undefined variable $x in /w/a.php on line 3",
     TLineKind::Unreadable},
};

class LogLines : public testing::TestWithParam<TLineRow> {};

// Parse returns the line's kind. ASSERT stops the row on a wrong kind, so fields of a misread line
// are never compared. Blank and Unreadable rows check nothing more, and Note rows check only the
// time.
TEST_P(LogLines, Read) {
    const TLineRow& R = GetParam();
    TLogParser Parser;
    TLogEntry Entry;
    ASSERT_EQ(Parser.Parse(R.Line, Entry), R.Kind);
    if (R.Kind == TLineKind::Blank || R.Kind == TLineKind::Unreadable)
        return;
    EXPECT_EQ(Entry.FSeconds, R.Seconds);
    if (R.Kind == TLineKind::Note)
        return;
    EXPECT_EQ(Entry.FHost, R.Host);
    EXPECT_EQ(Entry.FMethod, R.Method);
    EXPECT_EQ(Entry.FTarget, R.Target);
    EXPECT_EQ(Entry.FStatus, R.Status);
    EXPECT_EQ(Entry.FBodySize, R.Size);
}

// Each row's Name becomes its test name, so names must be unique gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Rows, LogLines, testing::ValuesIn(LineRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// What ReadLauncherQuery should take from a request. Major and Minor are 64-bit, and Licence and
// Language stay empty in rows that expect no query.
struct TQueryRow {
    const char* Name;
    std::string Method, Target, Host;
    bool Query;
    std::uint64_t Major = 0, Minor = 0;
    std::string Licence = "", Language = "";
};

void PrintTo(const TQueryRow& R, std::ostream* Os) { *Os << R.Name << ": " << R.Target; }

// The ten_digits row uses 4294967296, which is 2^32, so the parsed parts cannot be 32-bit; eleven
// digits are refused. The licence is the host's first label with its case kept, and the host "-"
// gives an empty licence. The language is the list's first tag; eight tags pass and nine fail.
const TQueryRow QueryRows[] = {
    {"plain", "GET", Q, Host, true, 1, 0, "public"},
    {"languages", "GET", "/c.php?version=2.13&languages=de-AT,de,en-US", "Enterprise.korvan.x:80", true, 2, 13,
     "Enterprise", "de-AT"},
    {"ten_digits", "GET", "/?version=4294967296.9999999999", Host, true, 4294967296ULL, 9999999999ULL, "public"},
    {"no_host", "GET", Q, "-", true, 1, 0, ""},
    {"head", "HEAD", Q, Host, false},
    {"no_query", "GET", "/checknewupdates.php", Host, false},
    {"other_parameter", "GET", Q + "&x=1", Host, false},
    {"one_number", "GET", "/c.php?version=1", Host, false},
    {"eleven_digits", "GET", "/c.php?version=12345678901.0", Host, false},
    {"escaped_dot", "GET", "/c.php?version=1%2E0", Host, false},
    {"empty_list", "GET", Q + "&languages=", Host, false},
    {"list_digit_first", "GET", Q + "&languages=1de", Host, false},
    {"list_double_comma", "GET", Q + "&languages=de,,en", Host, false},
    {"list_nine_tags", "GET", Q + "&languages=a,b,c,d,e,f,g,h,i", Host, false},
    {"list_eight_tags", "GET", Q + "&languages=a,b,c,d,e,f,g,h", Host, true, 1, 0, "public", "a"},
};

class LauncherQueries : public testing::TestWithParam<TQueryRow> {};

// The entry is filled by hand with only method, target and host, so the query is read without the
// line parser. Every other field keeps TLogEntry's defaults.
TEST_P(LauncherQueries, Read) {
    const TQueryRow& R = GetParam();
    TLogEntry Entry;
    Entry.FMethod = R.Method;
    Entry.FTarget = R.Target;
    Entry.FHost = R.Host;
    TLauncherQuery Query;
    ASSERT_EQ(ReadLauncherQuery(Entry, Query), R.Query);
    if (!R.Query)
        return;
    EXPECT_EQ(Query.FMajor, R.Major);
    EXPECT_EQ(Query.FMinor, R.Minor);
    EXPECT_EQ(Query.FLicence, R.Licence);
    EXPECT_EQ(Query.FLanguage, R.Language);
}

INSTANTIATE_TEST_SUITE_P(Rows, LauncherQueries, testing::ValuesIn(QueryRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// One parser over many lines, as a log is read: each line's own date, time and zone count,
// whatever the line before had.
TEST(LogLineSequence, EachLineItsOwnTime) {
    // Worked seconds: with +0100, local time is an hour ahead, so UTC is 3600 s earlier. From
    // 02:49:41 to 23:59:59 is 21 h 10 min 18 s, which is 76218 s. Midnight of the 19th is one
    // second later, across the day boundary. A value of -1 marks a line that must be unreadable,
    // here because of hour 24.
    const std::pair<std::string, std::int64_t> Lines[] = {
        {"18/Dec/2026:02:49:41 +0000", Dec18},
        {"18/Dec/2026:02:49:42 +0000", Dec18 + 1},
        {"18/Dec/2026:02:49:41 +0100", Dec18 - 3600},
        {"18/Dec/2026:23:59:59 +0100", Dec18 - 3600 + 76218},
        {"19/Dec/2026:00:00:00 +0100", Dec18 - 3600 + 76219},
        {"18/Dec/2026:02:49:41 +0000", Dec18},
        {"18/Dec/2026:24:49:41 +0000", -1},
        {"18/Dec/2026:02:49:41 +0000", Dec18},
    };
    TLogParser Parser;
    // One parser is reused for every line. A line after the refused one must still give the same
    // seconds as the first line, so no state from an earlier line may leak into a later one.
    for (const auto& [Time, Seconds] : Lines) {
        TLogEntry Entry;
        const TLineKind Kind = Parser.Parse("[" + Time + "] \"" + Host + "\" \"GET " + Q + " HTTP/1.1\" 200 2", Entry);
        if (Seconds < 0) {
            EXPECT_EQ(Kind, TLineKind::Unreadable) << Time;
            continue;
        }
        ASSERT_EQ(Kind, TLineKind::Request) << Time;
        EXPECT_EQ(Entry.FSeconds, Seconds) << Time;
    }
}

// DayText and DaysFromCivil must invert each other. 2028 is a leap year, so 28 February to 1 March
// spans two days. Second -1 falls on day -1, so DayOf rounds toward minus infinity rather than
// truncating toward zero.
TEST(Days, CivilDatesBothWays) {
    EXPECT_EQ(DayText(0), "1970-01-01");
    EXPECT_EQ(DayText(DayOf(Dec18)), "2026-12-18");
    EXPECT_EQ(DayText(DaysFromCivil(2028, 2, 29)), "2028-02-29");
    EXPECT_EQ(DaysFromCivil(2028, 3, 1) - DaysFromCivil(2028, 2, 28), 2);
    EXPECT_EQ(DayOf(-1), -1);
}

} // namespace
