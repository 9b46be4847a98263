#pragma once
// One line of a web server's access log, in the forms the reference-server guide configures:
// Apache's, nginx's and lighttpd's "korvan" format ([time] "host" "request" status bytes),
// Caddy's JSON access log, and the fixed request lines of `php -S`. The fields are views into the
// line (or into the parser's own buffer for an escaped JSON string), valid until the next line.

#include <cstdint>
#include <string>
#include <string_view>

struct TLogEntry {
    std::int64_t FSeconds = 0; // UTC, as the server logged it (php -S: its clock, no zone)
    std::string_view FHost;    // the request's Host as logged, "-" or empty when none
    std::string_view FMethod;
    std::string_view FTarget;  // the request target: path and query
    int FStatus = 0;
    std::int64_t FBodySize = -1; // bytes of the answer's body; -1 where the host does not log it
};

enum class TLineKind {
    Request,    // a request, its fields in the entry
    Note,       // a line the server writes beside its requests (php -S: Accepted, Closing, ...)
    Blank,
    Unreadable, // none of the forms, or one of them cut or damaged
};

class TLogParser {
public:
    TLineKind Parse(std::string_view Line, TLogEntry& Entry);

private:
    TLineKind ParseCommon(std::string_view Line, TLogEntry& Entry);
    TLineKind ParseCaddy(std::string_view Line, TLogEntry& Entry);
    TLineKind ParsePhpServer(std::string_view Line, TLogEntry& Entry);

    // Caddy's escaped strings are unescaped here (rare: the launcher's query has no escapes).
    std::string FHostText, FTargetText, FMethodText;
    // The last common line's date and zone ("dd/Mon/yyyy" and "+hhmm") and the UTC seconds of
    // its midnight less the zone: a log's lines share them for hours at a time.
    char FLastDate[11] = {}, FLastZone[5] = {};
    std::int64_t FLastMidnight = 0;
};

// Days since 1970-01-01 of a UTC time in seconds (floor, so times before 1970 stay right).
std::int64_t DayOf(std::int64_t Seconds);
// The day's date as YYYY-MM-DD.
std::string DayText(std::int64_t Day);
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t Year, unsigned Month, unsigned Day);
