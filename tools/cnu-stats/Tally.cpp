/*
 * Counts launcher queries by packing each query's day, version id, licence id, language id and
 * answer kind into one 64-bit key, then adding to that key's count in an open-addressed table that
 * doubles when it is half full. TNameTable turns licences and languages into small ids, and
 * VersionId does the same for versions; each hands out one shared "(other)" id once it is capped.
 * Merge maps another tally's ids through this tally's tables before adding its counts. Cells
 * unpacks the keys again.
 */
#include "Tally.h"

#include "LauncherQuery.h"
#include "LogLine.h"

#include <cstring>

namespace {

// No key from CellKey can equal this value: the day takes at most 16 bits starting at bit 44, so
// bits 60 to 63 of every key are zero.
constexpr std::uint64_t EmptyKey = ~std::uint64_t(0);
constexpr unsigned NameSlots = 1u << 13; // twice MaxNames: probes stay short
constexpr std::int64_t LastDay = 0xFFFF; // 2149-06-06

char Lower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; }

// Spreads the high bits into the low ones used as a slot index. Without it, keys that differ only
// in day (bit 44 and up) would all start probing at the same slot.
std::uint64_t Mix(std::uint64_t X) {
    X ^= X >> 33;
    X *= 0xff51afd7ed558ccdULL;
    X ^= X >> 33;
    return X;
}

// Key: day (16 bits), version, licence, language (14 bits each), answer (2 bits).
std::uint64_t CellKey(std::int64_t Day, unsigned Version, unsigned Licence, unsigned Language,
                      TAnswer Answer) {
    // Example: day 20000, version 3, licence 1, language 2 and answer No (1) give 20000<<44 |
    // 3<<30 | 1<<16 | 2<<2 | 1. Each id must stay below 16384 and the day below 65536, or the
    // fields overlap.
    return static_cast<std::uint64_t>(Day) << 44 | std::uint64_t(Version) << 30 |
           std::uint64_t(Licence) << 16 | std::uint64_t(Language) << 2 |
           static_cast<unsigned>(Answer);
}

} // namespace

// Id 0 is the Empty name, returned for every empty input. FSlots hold id + 1, so a 0 marks a free
// slot.
TNameTable::TNameTable(std::string_view Empty, unsigned MaxNames)
    : FSlots(NameSlots, 0), FMaxNames(MaxNames) {
    FNames.emplace_back(Empty);
}

// Empty names return 0 before the cache is checked, so the cache, which starts empty, never
// answers for one. The cache compares raw bytes, so the same name in another case goes through
// Lookup, which matches it without regard to case.
unsigned TNameTable::Id(std::string_view Name) {
    if (Name.empty())
        return 0;
    if (Name.size() == FLastRaw.size() && std::memcmp(Name.data(), FLastRaw.data(), Name.size()) == 0)
        return FLastId;
    FLastId = Lookup(Name);
    FLastRaw.assign(Name.data(), Name.size());
    return FLastId;
}

unsigned TNameTable::Lookup(std::string_view Name) {
    std::uint64_t Hash = 1469598103934665603ULL;
    for (char C : Name)
        Hash = (Hash ^ static_cast<unsigned char>(Lower(C))) * 1099511628211ULL;
    // Linear probing. With MaxNames at 4000, at most 4000 of the 8192 slots are ever filled, so a
    // free slot always ends the search.
    for (std::size_t Slot = Hash & (NameSlots - 1);; Slot = (Slot + 1) & (NameSlots - 1)) {
        const std::uint32_t Entry = FSlots[Slot];
        if (Entry == 0)
            break;
        const std::string& Known = FNames[Entry - 1];
        if (Known.size() == Name.size()) {
            std::size_t I = 0;
            while (I < Name.size() && Known[I] == Lower(Name[I]))
                ++I;
            if (I == Name.size())
                return Entry - 1;
        }
    }
    // FNames counts the Empty entry at id 0, so this admits ids 1 to FMaxNames. With 4000 and no
    // "(other)" made earlier, the 4001st distinct name and every later one get "(other)" as id
    // 4001.
    if (FNames.size() > FMaxNames)
        return MakeOther();
    std::string Lowered(Name);
    for (char& C : Lowered)
        C = Lower(C);
    FNames.push_back(std::move(Lowered));
    const unsigned Id = static_cast<unsigned>(FNames.size() - 1);
    for (std::size_t Slot = Hash & (NameSlots - 1);; Slot = (Slot + 1) & (NameSlots - 1)) {
        if (FSlots[Slot] == 0) {
            FSlots[Slot] = Id + 1;
            return Id;
        }
    }
}

// "(other)" is made on first need and kept out of FSlots, so no name ever hashes to it; later
// calls return the same id.
unsigned TNameTable::MakeOther() {
    if (FOther == 0) {
        FOther = static_cast<unsigned>(FNames.size());
        FNames.emplace_back("(other)");
    }
    return FOther;
}

TTally::TTally()
    : FLicences("(none)", MaxNames), FLanguages("(none)", MaxNames), FVersionSlots(NameSlots, 0),
      FKeys(1024, EmptyKey), FCounts(1024, 0) {}

unsigned TTally::VersionId(std::uint64_t Major, std::uint64_t Minor) {
    if (FLastVersion < FVersions.size() && FVersions[FLastVersion].FMajor == Major &&
        FVersions[FLastVersion].FMinor == Minor)
        return FLastVersion;
    const std::uint64_t Hash = Mix(Major * 0x9E3779B97F4A7C15ULL ^ Minor);
    for (std::size_t Slot = Hash & (NameSlots - 1);; Slot = (Slot + 1) & (NameSlots - 1)) {
        const std::uint32_t Entry = FVersionSlots[Slot];
        if (Entry == 0) {
            // Once MaxNames versions are known, every new version shares one "(other)" entry at id
            // MaxNames, stored with both numbers all ones and left out of the slots.
            if (FVersions.size() >= MaxNames) {
                if (FVersionOther == 0) {
                    FVersionOther = static_cast<unsigned>(FVersions.size());
                    FVersions.push_back({~std::uint64_t(0), ~std::uint64_t(0)});
                }
                return FVersionOther;
            }
            FVersions.push_back({Major, Minor});
            FVersionSlots[Slot] = static_cast<std::uint32_t>(FVersions.size());
            return FLastVersion = static_cast<unsigned>(FVersions.size() - 1);
        }
        const TVersion& Known = FVersions[Entry - 1];
        if (Known.FMajor == Major && Known.FMinor == Minor)
            return FLastVersion = Entry - 1;
    }
}

void TTally::Add(const TLogEntry& Entry) {
    TLauncherQuery Query;
    if (!ReadLauncherQuery(Entry, Query)) {
        ++FOtherRequests;
        return;
    }
    const std::int64_t Day = DayOf(Entry.FSeconds);
    // A day outside 0 to 65535 cannot fit the key's 16-bit day field, so such a query is counted
    // apart and not tallied.
    if (Day < 0 || Day > LastDay) {
        ++FOutOfRange;
        return;
    }
    ++FQueries;
    TAnswer Answer;
    if (Entry.FStatus != 200)
        Answer = TAnswer::Error;
    else if (Entry.FBodySize < 0)
        Answer = TAnswer::NotLogged;
    else
        Answer = Entry.FBodySize == 2 ? TAnswer::No : TAnswer::Offer;
    Count(CellKey(Day, VersionId(Query.FMajor, Query.FMinor), FLicences.Id(Query.FLicence),
                  FLanguages.Id(Query.FLanguage), Answer));
}

void TTally::Merge(const TTally& Other) {
    // Maps one of Other's licence or language ids to this tally's: its "(other)" stays "(other)"
    // here, and any other id is looked up by its name. The Id != 0 test stops id 0 from matching
    // Other(), which is also 0 while Other has no "(other)".
    auto Names = [](TNameTable& Mine, const TNameTable& Theirs, unsigned Id) {
        return Id != 0 && Id == Theirs.Other() ? Mine.MakeOther() : Mine.Id(Theirs.Names()[Id]);
    };
    for (const TCell& C : Other.Cells()) {
        const TVersion& V = Other.FVersions[C.FVersion];
        const unsigned Version = Other.FVersionOther != 0 && C.FVersion == Other.FVersionOther
                                     ? VersionId(~std::uint64_t(0), ~std::uint64_t(0))
                                     : VersionId(V.FMajor, V.FMinor);
        Count(CellKey(C.FDay, Version, Names(FLicences, Other.FLicences, C.FLicence),
                      Names(FLanguages, Other.FLanguages, C.FLanguage), C.FAnswer),
              C.FCount);
    }
    FQueries += Other.FQueries;
    FOtherRequests += Other.FOtherRequests;
    FOutOfRange += Other.FOutOfRange;
}

void TTally::Count(std::uint64_t Key, std::uint64_t N) {
    const std::size_t Mask = FKeys.size() - 1;
    for (std::size_t Slot = Mix(Key) & Mask;; Slot = (Slot + 1) & Mask) {
        if (FKeys[Slot] == Key) {
            FCounts[Slot] += N;
            return;
        }
        if (FKeys[Slot] == EmptyKey) {
            FKeys[Slot] = Key;
            FCounts[Slot] = N;
            // Grows once more than half the slots are used. For example, the 513th key in 1024
            // slots gives 1026 > 1024, and the table doubles to 2048, keeping the size a power of
            // two for the mask.
            if (++FUsed * 2 > FKeys.size())
                Grow();
            return;
        }
    }
}

// Re-inserts every key under the doubled mask and carries its count across. FUsed stays the same,
// since no key is added or lost.
void TTally::Grow() {
    std::vector<std::uint64_t> Keys(FKeys.size() * 2, EmptyKey), Counts(FKeys.size() * 2, 0);
    const std::size_t Mask = Keys.size() - 1;
    for (std::size_t I = 0; I < FKeys.size(); ++I) {
        if (FKeys[I] == EmptyKey)
            continue;
        std::size_t Slot = Mix(FKeys[I]) & Mask;
        while (Keys[Slot] != EmptyKey)
            Slot = (Slot + 1) & Mask;
        Keys[Slot] = FKeys[I];
        Counts[Slot] = FCounts[I];
    }
    FKeys.swap(Keys);
    FCounts.swap(Counts);
}

std::vector<TCell> TTally::Cells() const {
    std::vector<TCell> Cells;
    Cells.reserve(FUsed);
    for (std::size_t I = 0; I < FKeys.size(); ++I) {
        const std::uint64_t Key = FKeys[I];
        if (Key == EmptyKey)
            continue;
        TCell Cell;
        Cell.FDay = static_cast<std::int64_t>(Key >> 44);
        Cell.FVersion = static_cast<unsigned>(Key >> 30 & 0x3FFF);
        Cell.FLicence = static_cast<unsigned>(Key >> 16 & 0x3FFF);
        Cell.FLanguage = static_cast<unsigned>(Key >> 2 & 0x3FFF);
        Cell.FAnswer = static_cast<TAnswer>(Key & 3);
        Cell.FCount = FCounts[I];
        Cells.push_back(Cell);
    }
    return Cells;
}
