#pragma once
// What a logged request says of the launcher that sent it: its query is exactly
// version=<digits>.<digits>[&languages=<list>] (as the launcher sends it and the server reads
// it), its licence the first label of the Host it asked, its language the first tag of its list.

#include <cstdint>
#include <string_view>

struct TLogEntry;

struct TLauncherQuery {
    std::uint64_t FMajor = 0, FMinor = 0;
    std::string_view FLicence;  // as logged, any case; empty when the Host was not logged
    std::string_view FLanguage; // the user's first language, any case; empty without a list
};

// False for a request that is no launcher's query (another page, another method, a query of
// another form).
bool ReadLauncherQuery(const TLogEntry& Entry, TLauncherQuery& Query);
