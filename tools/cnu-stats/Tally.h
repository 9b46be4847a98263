#pragma once
// The launcher queries of one or more access logs, counted by day, installed version, licence,
// language and answer, in fixed memory per distinct value (no allocation per line). A log is
// written by whoever sends requests: each kind of value keeps at most MaxNames distinct ones, any
// further one is counted under "(other)".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TLogEntry;

enum class TAnswer : unsigned {
    Offer,     // status 200, a body longer than NO
    No,        // status 200, the two bytes NO
    Error,     // any other status: the launcher reads it as NO
    NotLogged, // status 200 from a host that logs no body size (php -S)
};
constexpr unsigned AnswerKinds = 4;

struct TVersion {
    std::uint64_t FMajor = 0, FMinor = 0;
};

struct TCell {
    std::int64_t FDay = 0; // days since 1970-01-01 (UTC)
    unsigned FVersion = 0, FLicence = 0, FLanguage = 0; // indexes into the tally's lists
    TAnswer FAnswer = TAnswer::No;
    std::uint64_t FCount = 0;
};

// Names seen, lower-cased, each once; a fixed-size open-addressed index.
class TNameTable {
public:
    TNameTable(std::string_view Empty, unsigned MaxNames);
    unsigned Id(std::string_view Name);
    // The id of "(other)", which takes every name past MaxNames; 0 while there is none.
    unsigned Other() const { return FOther; }
    unsigned MakeOther();
    const std::vector<std::string>& Names() const { return FNames; }

private:
    std::vector<std::string> FNames;
    std::vector<std::uint32_t> FSlots; // id + 1, 0 for a free slot
    unsigned FMaxNames;
    // The last name asked as it was written, and its id: a log names the same few again and
    // again (its capacity kept, so no allocation once it has grown).
    std::string FLastRaw;
    unsigned FLastId = 0;
    unsigned Lookup(std::string_view Name);
    unsigned FOther = 0;
};

class TTally {
public:
    static constexpr unsigned MaxNames = 4000;

    TTally();
    // A readable request: counted when it is a launcher's query, as another request otherwise.
    void Add(const TLogEntry& Entry);
    // Another tally's counts (one part of a log read beside this one) added to this one's.
    void Merge(const TTally& Other);

    std::vector<TCell> Cells() const;
    const std::vector<TVersion>& Versions() const { return FVersions; }
    const std::vector<std::string>& Licences() const { return FLicences.Names(); }
    const std::vector<std::string>& Languages() const { return FLanguages.Names(); }
    std::uint64_t Queries() const { return FQueries; }
    std::uint64_t OtherRequests() const { return FOtherRequests; }
    // Queries logged at a time outside 1970 to 2149, which no day of the report holds.
    std::uint64_t OutOfRange() const { return FOutOfRange; }
    bool VersionsCapped() const { return FVersionOther != 0; }

private:
    unsigned VersionId(std::uint64_t Major, std::uint64_t Minor);
    void Count(std::uint64_t Key, std::uint64_t N = 1);
    void Grow();

    TNameTable FLicences, FLanguages;
    std::vector<TVersion> FVersions;
    std::vector<std::uint32_t> FVersionSlots;
    unsigned FVersionOther = 0; // the id of "(other)" once the versions are capped
    unsigned FLastVersion = 0;  // most lines name the same few versions
    std::vector<std::uint64_t> FKeys, FCounts; // open-addressed; EmptyKey marks a free slot
    std::size_t FUsed = 0;
    std::uint64_t FQueries = 0, FOtherRequests = 0, FOutOfRange = 0;
};
