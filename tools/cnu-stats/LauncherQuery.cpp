/*
 * Recognises the launcher's update query in a parsed log entry and extracts its version, licence
 * and first language. ReadLauncherQuery checks the method and the exact query form, using Number
 * for the two version parts and LanguageList for the optional list. It then takes the licence from
 * the Host. The views it stores cover the same bytes the entry's fields view, so they stay valid
 * only as long as those bytes do.
 */
#include "LauncherQuery.h"

#include "LogLine.h"

namespace {

// 1 to 10 digits, as the server accepts them.
bool Number(std::string_view& Text, std::uint64_t& Value) {
    // Consumes only the leading digits; an eleventh digit fails the whole number. Example: "12.3"
    // gives 12 and leaves ".3".
    std::size_t N = 0;
    Value = 0;
    while (N < Text.size() && Text[N] >= '0' && Text[N] <= '9') {
        if (++N > 10)
            return false;
        Value = Value * 10 + static_cast<std::uint64_t>(Text[N - 1] - '0');
    }
    Text.remove_prefix(N);
    return N > 0;
}

bool TagByte(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-';
}

// The launcher's list: 1 to 8 tags of 1 to 35 letters, digits and hyphens, a letter first,
// separated by single commas (repeats are the server's to refuse: the tally needs only the first).
bool LanguageList(std::string_view List, std::string_view& First) {
    // Example: "de-CH,en" sets First to "de-CH" and returns true. "en,,fr" fails on its empty tag,
    // "9x" on its digit lead, and a trailing comma on the empty tag after it.
    int Tags = 0;
    std::size_t Start = 0;
    while (true) {
        std::size_t End = Start;
        while (End < List.size() && TagByte(List[End]))
            ++End;
        const std::size_t Length = End - Start;
        const char Lead = Length ? List[Start] : '0';
        if (Length == 0 || Length > 35 || !((Lead >= 'a' && Lead <= 'z') || (Lead >= 'A' && Lead <= 'Z')))
            return false;
        if (++Tags == 1)
            First = List.substr(Start, Length);
        if (Tags > 8)
            return false;
        if (End == List.size())
            return true;
        if (List[End] != ',')
            return false;
        Start = End + 1;
    }
}

} // namespace

bool ReadLauncherQuery(const TLogEntry& Entry, TLauncherQuery& Query) {
    if (Entry.FMethod != "GET")
        return false;
    const std::size_t Mark = Entry.FTarget.find('?');
    if (Mark == std::string_view::npos)
        return false;
    std::string_view Rest = Entry.FTarget.substr(Mark + 1);
    constexpr std::string_view Version = "version=";
    if (Rest.substr(0, Version.size()) != Version)
        return false;
    Rest.remove_prefix(Version.size());
    // The minor part must end the text or be followed by the languages parameter; any other
    // trailing text refuses the query.
    if (!Number(Rest, Query.FMajor) || Rest.empty() || Rest[0] != '.')
        return false;
    Rest.remove_prefix(1);
    if (!Number(Rest, Query.FMinor))
        return false;
    Query.FLanguage = std::string_view();
    if (!Rest.empty()) {
        constexpr std::string_view Languages = "&languages=";
        if (Rest.substr(0, Languages.size()) != Languages ||
            !LanguageList(Rest.substr(Languages.size()), Query.FLanguage))
            return false;
    }
    // A logged "-" means no Host. The licence is the text before the first dot or colon, so
    // "lic7.host:8080" gives "lic7", and a Host with neither is taken whole.
    std::string_view Host = Entry.FHost;
    if (Host == "-")
        Host = std::string_view();
    const std::size_t Dot = Host.find_first_of(".:");
    Query.FLicence = Host.substr(0, Dot);
    return true;
}
