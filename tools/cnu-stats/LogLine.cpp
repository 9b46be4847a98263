/*
 * Turns one access-log line into a TLogEntry, for three layouts: a bracketed-time line with quoted
 * host and request, one JSON object per line, and the PHP built-in server's console log.
 * TLogParser::Parse strips a trailing carriage return, clears the entry and picks the layout by
 * the first byte. Each parser returns Request, Note, Blank or Unreadable. The entry's text fields
 * view the line itself, or the parser's own buffers when JSON escapes had to be undone, so they
 * are valid only until the next line is parsed or the line's storage changes. The parser also
 * remembers the last bracketed date and zone so that lines of the same day skip full date parsing.
 */
#include "LogLine.h"

#include "rtl/Utf8.h"

#include <cstdio>
#include <cstring>

namespace {

bool Digit(char C) { return C >= '0' && C <= '9'; }

// N decimal digits at P; false when any is not a digit.
bool Digits(const char* P, int N, int& Value) {
    // There is no bounds check: N bytes at P must be readable, which the callers ensure by
    // checking the line's length first.
    Value = 0;
    for (int I = 0; I < N; ++I) {
        if (!Digit(P[I]))
            return false;
        Value = Value * 10 + (P[I] - '0');
    }
    return true;
}

// The month of a three-letter English abbreviation (as every one of these servers writes it,
// whatever the locale), 1 to 12; 0 for none.
unsigned MonthOf(const char* P) {
    // Compares the three bytes at P with each group of three in Names, case-sensitively: "Feb"
    // matches the second group and gives 2, while "feb" gives 0.
    static const char Names[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (unsigned M = 0; M < 12; ++M)
        if (std::memcmp(Names + 3 * M, P, 3) == 0)
            return M + 1;
    return 0;
}

// Seconds since 1970-01-01 00:00, with the clock taken as UTC; callers apply any zone offset.
// Example: day 2 of January 1970 at 00:00:00 gives 86400.
std::int64_t CivilSeconds(int Year, unsigned Month, int Day, int Hour, int Minute, int Second) {
    return DaysFromCivil(Year, Month, static_cast<unsigned>(Day)) * 86400 + Hour * 3600 +
           Minute * 60 + Second;
}

bool ValidClock(unsigned Month, int Day, int Hour, int Minute, int Second) {
    // Checks ranges only, not the month's length; a second of 60 admits a leap second.
    return Month != 0 && Day >= 1 && Day <= 31 && Hour <= 23 && Minute <= 59 && Second <= 60;
}

// "dd/Mon/yyyy:HH:MM:SS +hhmm", 26 bytes (Apache's %t, nginx's $time_local, lighttpd's %t).
bool CommonTime(const char* P, std::int64_t& Seconds) {
    int Day, Year, Hour, Minute, Second, ZoneHours, ZoneMinutes;
    if (!Digits(P, 2, Day) || P[2] != '/' || P[6] != '/' || !Digits(P + 7, 4, Year) ||
        P[11] != ':' || !Digits(P + 12, 2, Hour) || P[14] != ':' || !Digits(P + 15, 2, Minute) ||
        P[17] != ':' || !Digits(P + 18, 2, Second) || P[20] != ' ' ||
        (P[21] != '+' && P[21] != '-') || !Digits(P + 22, 2, ZoneHours) ||
        !Digits(P + 24, 2, ZoneMinutes))
        return false;
    const unsigned Month = MonthOf(P + 3);
    if (!ValidClock(Month, Day, Hour, Minute, Second) || ZoneMinutes > 59)
        return false;
    // The local clock minus its offset gives UTC. For 10:00 at +0200, Zone is 7200 and the result
    // is 08:00 UTC; for -0130, Zone is 5400 and is added.
    const int Zone = (ZoneHours * 60 + ZoneMinutes) * 60;
    Seconds = CivilSeconds(Year, Month, Day, Hour, Minute, Second) - (P[21] == '+' ? Zone : -Zone);
    return true;
}

// A quoted field at P (P[0] == '"') up to its closing quote: Apache escapes a quote inside as \"
// (and a backslash as \\), nginx writes \x22: a backslash always takes the next byte with it.
// Returns the byte after the closing quote, or nullptr when the line ends first. Most fields
// have no backslash: the quote and the backslash are looked for with memchr, byte by byte only
// after a backslash.
const char* Quoted(const char* P, const char* End, std::string_view& Field) {
    // The field keeps escapes as written, so \" stays two bytes in it.
    const char* Start = ++P;
    while (P < End) {
        const auto Left = static_cast<std::size_t>(End - P);
        const char* Quote = static_cast<const char*>(std::memchr(P, '"', Left));
        if (!Quote)
            return nullptr;
        const char* Backslash =
            static_cast<const char*>(std::memchr(P, '\\', static_cast<std::size_t>(Quote - P)));
        if (!Backslash) {
            Field = std::string_view(Start, static_cast<std::size_t>(Quote - Start));
            return Quote + 1;
        }
        // Skipping the backslash and the byte after it means an escaped quote never closes the
        // field; the quote search restarts after that byte.
        P = Backslash + 2;
    }
    return nullptr;
}

// "METHOD TARGET PROTOCOL" (or anything else a client sent: then no method or target).
void SplitRequestLine(std::string_view Request, TLogEntry& Entry) {
    // With only one space, the target runs to the end of the request. With none, method and target
    // stay empty, and such an entry is no GET request.
    Entry.FMethod = Entry.FTarget = std::string_view();
    const std::size_t First = Request.find(' ');
    if (First == std::string_view::npos)
        return;
    const std::size_t Second = Request.find(' ', First + 1);
    Entry.FMethod = Request.substr(0, First);
    Entry.FTarget = Request.substr(First + 1, Second == std::string_view::npos
                                                  ? std::string_view::npos
                                                  : Second - First - 1);
}

// ---- Caddy's JSON: just enough of JSON to walk an object and take strings and numbers. ----

class TJson {
public:
    // A cursor over one line's bytes; only space and tab count as whitespace. Fail sets a sticky
    // flag that ParseCaddy checks at the end, so a failure is caught even where a caller kept
    // going after it.
    TJson(const char* P, const char* End) : FP(P), FEnd(End) {}
    bool Failed() const { return FFailed; }
    bool AtEnd() {
        Space();
        return FP == FEnd;
    }
    bool Take(char C) {
        Space();
        if (FP < FEnd && *FP == C) {
            ++FP;
            return true;
        }
        return false;
    }
    bool Peek(char C) {
        Space();
        return FP < FEnd && *FP == C;
    }
    // A string's raw bytes between its quotes; HasEscape says whether a backslash is among them.
    bool String(std::string_view& Raw, bool& HasEscape) {
        if (!Take('"'))
            return Fail();
        const char* Start = FP;
        HasEscape = false;
        while (FP < FEnd && *FP != '"') {
            if (*FP == '\\') {
                HasEscape = true;
                ++FP;
            }
            ++FP;
        }
        if (FP >= FEnd)
            return Fail();
        Raw = std::string_view(Start, static_cast<std::size_t>(FP - Start));
        ++FP;
        return true;
    }
    // A number's integer part (Caddy's ts is seconds with a fraction; status and size are whole).
    bool Integer(std::int64_t& Value) {
        // Up to 18 digits are read so the value cannot overflow int64, and any fraction or
        // exponent is skipped. A ts of 1766026181.12 gives 1766026181, and -0.5 gives 0.
        Space();
        bool Negative = FP < FEnd && *FP == '-';
        if (Negative)
            ++FP;
        if (FP >= FEnd || !Digit(*FP))
            return Fail();
        Value = 0;
        int Count = 0;
        while (FP < FEnd && Digit(*FP)) {
            if (++Count > 18)
                return Fail();
            Value = Value * 10 + (*FP++ - '0');
        }
        while (FP < FEnd && (Digit(*FP) || *FP == '.' || *FP == 'e' || *FP == 'E' ||
                             *FP == '+' || *FP == '-'))
            ++FP;
        if (Negative)
            Value = -Value;
        return true;
    }
    // Depth caps nesting at 32 levels of recursion. Strings are skipped raw and objects and arrays
    // are walked member by member. Any other token, such as a number, true, false or null, runs to
    // the next comma, closing bracket or space without being checked.
    bool SkipValue(int Depth = 0) {
        Space();
        if (FP >= FEnd || Depth > 32)
            return Fail();
        std::string_view Raw;
        bool Escape;
        switch (*FP) {
        case '"':
            return String(Raw, Escape);
        case '{':
        case '[': {
            const char Close = *FP == '{' ? '}' : ']';
            const bool Object = *FP == '{';
            ++FP;
            if (Take(Close))
                return true;
            do {
                if (Object && (!String(Raw, Escape) || !Take(':')))
                    return Fail();
                if (!SkipValue(Depth + 1))
                    return false;
            } while (Take(','));
            return Take(Close) || Fail();
        }
        default:
            while (FP < FEnd && *FP != ',' && *FP != '}' && *FP != ']' && *FP != ' ')
                ++FP;
            return true;
        }
    }

private:
    void Space() {
        while (FP < FEnd && (*FP == ' ' || *FP == '\t'))
            ++FP;
    }
    bool Fail() {
        FFailed = true;
        return false;
    }
    const char* FP;
    const char* FEnd;
    bool FFailed = false;
};

// Returns -1 for a byte that is not a hex digit.
int HexValue(char C) {
    if (Digit(C))
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// A JSON string's escapes undone (a \u escape of a surrogate half comes out as that half's
// three bytes: these texts are only compared and shown, escaped, in the report).
bool Unescape(std::string_view Raw, std::string& Out) {
    Out.clear();
    for (std::size_t I = 0; I < Raw.size(); ++I) {
        if (Raw[I] != '\\') {
            Out += Raw[I];
            continue;
        }
        if (++I >= Raw.size())
            return false;
        switch (Raw[I]) {
        case 'n': Out += '\n'; break;
        case 't': Out += '\t'; break;
        case 'r': Out += '\r'; break;
        case 'b': Out += '\b'; break;
        case 'f': Out += '\f'; break;
        case 'u': {
            // The four hex digits sit at I+1 to I+4, so I+4 must still be inside Raw.
            if (I + 4 >= Raw.size())
                return false;
            unsigned Code = 0;
            for (int K = 1; K <= 4; ++K) {
                const int H = HexValue(Raw[I + K]);
                if (H < 0)
                    return false;
                Code = Code * 16 + static_cast<unsigned>(H);
            }
            Out += CodePointToUtf8(Code);
            I += 4;
            break;
        }
        // Quote, backslash and slash escapes, like any other escaped byte, come out as the byte
        // after the backslash.
        default: Out += Raw[I]; break;
        }
    }
    return true;
}

// Text views the line when the string has no escape, and Buffer otherwise, so each field kept must
// have its own buffer. Host, target and method each use one of the parser's members.
bool JsonText(TJson& Json, std::string& Buffer, std::string_view& Text) {
    bool Escape;
    if (!Json.String(Text, Escape))
        return false;
    if (Escape) {
        if (!Unescape(Text, Buffer))
            return false;
        Text = Buffer;
    }
    return true;
}

// php -S: "Www Mon dd HH:MM:SS yyyy" (24 bytes), its local time.
bool PhpServerTime(const char* P, std::int64_t& Seconds) {
    int Day, Hour, Minute, Second, Year;
    // The weekday is not checked, only the spaces around it, and no zone offset is applied.
    if (P[3] != ' ' || P[7] != ' ' || !Digits(P + 8, 2, Day) || P[10] != ' ' ||
        !Digits(P + 11, 2, Hour) || P[13] != ':' || !Digits(P + 14, 2, Minute) || P[16] != ':' ||
        !Digits(P + 17, 2, Second) || P[19] != ' ' || !Digits(P + 20, 4, Year))
        return false;
    const unsigned Month = MonthOf(P + 4);
    if (!ValidClock(Month, Day, Hour, Minute, Second))
        return false;
    Seconds = CivilSeconds(Year, Month, Day, Hour, Minute, Second);
    return true;
}

} // namespace

// Example: 1970-01-01 gives 0, and 2000-03-01 gives 11017, which is 10957 days to that New Year
// plus 60.
std::int64_t DaysFromCivil(std::int64_t Year, unsigned Month, unsigned Day) {
    // Howard Hinnant's days_from_civil.
    Year -= Month <= 2;
    const std::int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
    const unsigned YearOfEra = static_cast<unsigned>(Year - Era * 400);
    const unsigned DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146097 + static_cast<std::int64_t>(DayOfEra) - 719468;
}

std::int64_t DayOf(std::int64_t Seconds) {
    // Rounds toward minus infinity, so a time before 1970 falls on its earlier day: second -1
    // gives day -1, not 0.
    return Seconds >= 0 ? Seconds / 86400 : -((-Seconds + 86399) / 86400);
}

// Inverse of DaysFromCivil, formatted as yyyy-mm-dd: day 0 gives 1970-01-01.
std::string DayText(std::int64_t Day) {
    // Howard Hinnant's civil_from_days.
    Day += 719468;
    const std::int64_t Era = (Day >= 0 ? Day : Day - 146096) / 146097;
    const unsigned DayOfEra = static_cast<unsigned>(Day - Era * 146097);
    const unsigned YearOfEra =
        (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    const unsigned MonthIndex = (5 * DayOfYear + 2) / 153;
    const unsigned DayOfMonth = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
    const unsigned Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
    const std::int64_t Year = static_cast<std::int64_t>(YearOfEra) + Era * 400 + (Month <= 2);
    char Text[32];
    std::snprintf(Text, sizeof Text, "%04lld-%02u-%02u", static_cast<long long>(Year), Month,
                  DayOfMonth);
    return Text;
}

TLineKind TLogParser::Parse(std::string_view Line, TLogEntry& Entry) {
    if (!Line.empty() && Line.back() == '\r')
        Line.remove_suffix(1);
    // A blank line returns before the entry is cleared, so the entry is left as it was. After the
    // clear, a '[' followed by a digit starts the bracketed layout's day, and any other '[' starts
    // the PHP server's weekday.
    if (Line.empty())
        return TLineKind::Blank;
    Entry = TLogEntry();
    if (Line[0] == '{')
        return ParseCaddy(Line, Entry);
    if (Line[0] == '[' && Line.size() > 3 && Digit(Line[1]))
        return ParseCommon(Line, Entry);
    if (Line[0] == '[')
        return ParsePhpServer(Line, Entry);
    return TLineKind::Unreadable;
}

// [dd/Mon/yyyy:HH:MM:SS +hhmm] "HOST" "REQUEST" STATUS BYTES
TLineKind TLogParser::ParseCommon(std::string_view Line, TLogEntry& Entry) {
    const char* P = Line.data();
    const char* End = P + Line.size();
    // 40 bytes is the shortest line this layout allows: 29 for the bracketed time and its space,
    // two empty quoted fields with a space between, a space, three status digits, a space and one
    // size byte.
    if (Line.size() < 28 + 1 + 2 + 1 + 2 + 1 + 3 + 2 || P[27] != ']' || P[28] != ' ')
        return TLineKind::Unreadable;
    int Hour, Minute, Second;
    // When the 11 date bytes and the 5 zone bytes equal the previous line's, only the clock is
    // parsed and added to that day's remembered midnight. Example: after a line at 10:00:00, a
    // line of the same day at 10:00:05 gets FLastMidnight + 36005.
    if (std::memcmp(P + 1, FLastDate, 11) == 0 && std::memcmp(P + 22, FLastZone, 5) == 0 &&
        P[12] == ':' && Digits(P + 13, 2, Hour) && P[15] == ':' && Digits(P + 16, 2, Minute) &&
        P[18] == ':' && Digits(P + 19, 2, Second) && P[21] == ' ' && Hour <= 23 && Minute <= 59 &&
        Second <= 60) {
        Entry.FSeconds = FLastMidnight + Hour * 3600 + Minute * 60 + Second;
    } else {
        if (!CommonTime(P + 1, Entry.FSeconds))
            return TLineKind::Unreadable;
        std::memcpy(FLastDate, P + 1, 11);
        std::memcpy(FLastZone, P + 22, 5);
        Digits(P + 13, 2, Hour);
        Digits(P + 16, 2, Minute);
        Digits(P + 19, 2, Second);
        // The local day's midnight in UTC seconds, so later lines of that day add their clock to
        // it and keep the same offset.
        FLastMidnight = Entry.FSeconds - (Hour * 3600 + Minute * 60 + Second);
    }
    P += 29;
    std::string_view Request;
    if (*P != '"' || !(P = Quoted(P, End, Entry.FHost)) || P + 1 >= End || *P != ' ' ||
        P[1] != '"' || !(P = Quoted(P + 1, End, Request)))
        return TLineKind::Unreadable;
    // " 200 2"
    int Status;
    // Needs at least the space, three status digits, a space and one size byte.
    if (End - P < 6 || P[0] != ' ' || !Digits(P + 1, 3, Status) || P[4] != ' ')
        return TLineKind::Unreadable;
    Entry.FStatus = Status;
    P += 5;
    if (End - P == 1 && *P == '-') {
        Entry.FBodySize = 0; // Apache's %b and lighttpd's for an empty body
    } else {
        // Otherwise the size must be 1 to 18 digits, which always fits int64.
        if (P == End || End - P > 18)
            return TLineKind::Unreadable;
        std::int64_t Size = 0;
        for (; P < End; ++P) {
            if (!Digit(*P))
                return TLineKind::Unreadable;
            Size = Size * 10 + (*P - '0');
        }
        Entry.FBodySize = Size;
    }
    SplitRequestLine(Request, Entry);
    return TLineKind::Request;
}

// {"level":"info","ts":1766026181.12,"logger":"http.log.access...","msg":"handled request",
//  "request":{..."host":"...","method":"GET","uri":"/...",...},...,"size":2,"status":200,...}
TLineKind TLogParser::ParseCaddy(std::string_view Line, TLogEntry& Entry) {
    // Only the top-level ts, status and size and the request object's host, uri and method are
    // read; every other member is skipped. A repeated key overwrites the earlier value. A request
    // member that is not an object is skipped like any other and does not count as the request.
    TJson Json(Line.data(), Line.data() + Line.size());
    bool HaveTime = false, HaveRequest = false, HaveStatus = false, HaveSize = false;
    if (!Json.Take('{'))
        return TLineKind::Unreadable;
    if (!Json.Take('}')) {
        do {
            std::string_view Key;
            bool Escape;
            if (!Json.String(Key, Escape) || !Json.Take(':'))
                return TLineKind::Unreadable;
            std::int64_t Number;
            if (Key == "ts") {
                if (!Json.Integer(Entry.FSeconds))
                    return TLineKind::Unreadable;
                HaveTime = true;
            } else if (Key == "status") {
                if (!Json.Integer(Number) || Number < 0 || Number > 999)
                    return TLineKind::Unreadable;
                Entry.FStatus = static_cast<int>(Number);
                HaveStatus = true;
            } else if (Key == "size") {
                if (!Json.Integer(Number) || Number < 0)
                    return TLineKind::Unreadable;
                Entry.FBodySize = Number;
                HaveSize = true;
            } else if (Key == "request" && Json.Peek('{')) {
                Json.Take('{');
                if (!Json.Take('}')) {
                    do {
                        if (!Json.String(Key, Escape) || !Json.Take(':'))
                            return TLineKind::Unreadable;
                        bool Ok = true;
                        if (Key == "host")
                            Ok = JsonText(Json, FHostText, Entry.FHost);
                        else if (Key == "uri")
                            Ok = JsonText(Json, FTargetText, Entry.FTarget);
                        else if (Key == "method")
                            Ok = JsonText(Json, FMethodText, Entry.FMethod);
                        else
                            Ok = Json.SkipValue();
                        if (!Ok)
                            return TLineKind::Unreadable;
                    } while (Json.Take(','));
                    if (!Json.Take('}'))
                        return TLineKind::Unreadable;
                }
                HaveRequest = true;
            } else if (!Json.SkipValue()) {
                return TLineKind::Unreadable;
            }
        } while (Json.Take(','));
        if (!Json.Take('}'))
            return TLineKind::Unreadable;
    }
    // Bytes left after the object, or a failure flagged in a nested call, make the line
    // unreadable.
    if (!Json.AtEnd() || Json.Failed())
        return TLineKind::Unreadable;
    if (!HaveTime)
        return TLineKind::Unreadable;
    if (!HaveRequest)
        return TLineKind::Note; // another logger's line in the same file
    // A method is required, but host and uri may be absent and then stay empty.
    if (!HaveStatus || !HaveSize || Entry.FMethod.empty())
        return TLineKind::Unreadable;
    return TLineKind::Request;
}

// [Www Mon dd HH:MM:SS yyyy] ADDRESS [STATUS]: METHOD TARGET[ - MESSAGE]
// [Www Mon dd HH:MM:SS yyyy] ADDRESS Accepted|Closing, or PHP's start-up line.
TLineKind TLogParser::ParsePhpServer(std::string_view Line, TLogEntry& Entry) {
    // Line[25] is the bracket closing the 24-byte time that starts at index 1.
    if (Line.size() < 27 || Line[25] != ']' || Line[26] != ' ' ||
        !PhpServerTime(Line.data() + 1, Entry.FSeconds))
        return TLineKind::Unreadable;
    std::string_view Rest = Line.substr(27);
    const std::size_t Space = Rest.find(' ');
    if (Space == std::string_view::npos || Space == 0)
        return TLineKind::Unreadable;
    std::string_view After = Rest.substr(Space + 1);
    // Its start-up line, and what it says of a connection (Accepted, Closing, "Closed without
    // sending a request; ..."): every request line has its status in brackets.
    if ((Rest.substr(0, 4) == "PHP " && After.find("Development Server") != std::string_view::npos) ||
        (!After.empty() && After[0] != '[' && Rest.substr(0, 4) != "PHP "))
        return TLineKind::Note;
    int Status;
    // Needs "[ddd]: " and at least two more bytes. For example, "[200]: GET /?version=1.2" gives
    // status 200 and method GET.
    if (After.size() < 9 || After[0] != '[' || !Digits(After.data() + 1, 3, Status) ||
        After.substr(4, 3) != "]: ")
        return TLineKind::Unreadable;
    Entry.FStatus = Status;
    std::string_view Request = After.substr(7);
    const std::size_t MethodEnd = Request.find(' ');
    if (MethodEnd == std::string_view::npos || MethodEnd == 0)
        return TLineKind::Unreadable;
    Entry.FMethod = Request.substr(0, MethodEnd);
    std::string_view Target = Request.substr(MethodEnd + 1);
    // An error's reason follows " - "; a request target holds no space.
    const std::size_t TargetEnd = Target.find(' ');
    Entry.FTarget = Target.substr(0, TargetEnd);
    if (Entry.FTarget.empty())
        return TLineKind::Unreadable;
    // This layout logs no Host, so a licence read from such an entry is empty.
    Entry.FHost = std::string_view(); // not logged
    return TLineKind::Request;
}
