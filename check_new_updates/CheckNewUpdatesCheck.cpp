// The check: the stamp file next to the executable, the interval, the one-in-N draw, the query.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "CheckNewUpdates.h"
#include "client/IdHTTP.h"
#include "rtl/DateTime.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Random.h"

namespace {

constexpr std::size_t StampSize = 8;

// The stamp holds one date-time value: a little-endian IEEE-754 double.
std::string EncodeStamp(TDateTime Value) {
    std::uint64_t Bits;
    std::memcpy(&Bits, &Value, sizeof Bits);
    std::string Bytes(StampSize, '\0');
    for (std::size_t I = 0; I < StampSize; ++I)
        Bytes[I] = static_cast<char>((Bits >> (8 * I)) & 0xFF);
    return Bytes;
}

TDateTime DecodeStamp(const std::string& Bytes) {
    std::uint64_t Bits = 0;
    for (std::size_t I = 0; I < StampSize; ++I)
        Bits |= std::uint64_t(static_cast<unsigned char>(Bytes[I])) << (8 * I);
    TDateTime Value;
    std::memcpy(&Value, &Bits, sizeof Value);
    return Value;
}

void WriteStampIgnoringFailure(const std::string& Path) {
    try {
        WriteFileReplacing(Path, EncodeStamp(Now()));
    } catch (...) {
        // A stamp that cannot be written only means the next run draws again.
    }
}

// Without a stamp file the chance drops tenfold: N * 10 + 50, held at the largest 32-bit value
// rather than wrapping to a bound that cannot be drawn from.
std::int32_t BoundWithoutStamp(std::int32_t N) {
    const std::int64_t Wide = std::int64_t(N) * 10 + 50;
    return Wide > std::numeric_limits<std::int32_t>::max()
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(Wide);
}

} // namespace

TStampReading ReadStamp(const std::string& Path) {
    TStampReading Stamp;
    if (!FileExists(Path))
        return Stamp;
    try {
        Stamp.Value = DecodeStamp(ReadFileStart(Path, StampSize));
        Stamp.Kind = TStampReading::TKind::Stored;
    } catch (const EFileError& Error) {
        // Short, locked or read-only: the file can be neither read nor renewed.
        Stamp.Kind = TStampReading::TKind::Unreadable;
        Stamp.Reason = Error.what();
    }
    return Stamp;
}

TQueryChance QueryChance(const TStampReading& Stamp, TDateTime Now, double IntervalDays,
                         std::int32_t Probability) {
    TQueryChance Chance;
    switch (Stamp.Kind) {
    case TStampReading::TKind::Absent:
        Chance.Reason = TQueryReason::NoStamp;
        Chance.Bound = BoundWithoutStamp(Probability);
        return Chance;
    case TStampReading::TKind::Unreadable:
        Chance.Reason = TQueryReason::Unreadable;
        return Chance;
    case TStampReading::TKind::Stored:
        break;
    }
    // A stored value that is not a number lets the draw happen, so a successful draw repairs the
    // stamp.
    if (!std::isfinite(Stamp.Value)) {
        Chance.Reason = TQueryReason::NotANumber;
        Chance.Bound = Probability;
        return Chance;
    }
    Chance.Age = Now - Stamp.Value;
    if (std::fabs(Chance.Age) < IntervalDays) {
        Chance.Reason = TQueryReason::Fresh;
        return Chance;
    }
    Chance.Reason = Chance.Age < 0 ? TQueryReason::Future : TQueryReason::Stale;
    Chance.Bound = Probability;
    return Chance;
}

std::string TCheckNewUpdates::CNU_StampPath(const std::string& ExeFileName) const {
    return ExtractFilePath(ExeFileName) + FID;
}

TQueryChance TCheckNewUpdates::CNU_QueryChance(const TStampReading& Stamp, TDateTime Now) const {
    return QueryChance(Stamp, Now, FCheckMaxTimeIntervalInDays, FProbability);
}

void TCheckNewUpdates::CNU_Check(bool ShowDialogs, std::string& Answer) {
    try {
        Answer = "NO";
        const std::string Path = CNU_StampPath(ModuleFileName());

        if (!FileExists(Path))
            WriteStampIgnoringFailure(Path);

        // Read first, then the clock: a stamp made just now is fresh.
        const TStampReading Stamp = ReadStamp(Path);
        const TQueryChance Chance = CNU_QueryChance(Stamp, Now());
        if (Chance.Bound < 1 || Random(Chance.Bound) != 0)
            return;

        // Written before the query, so an unanswered query also starts a new interval.
        WriteStampIgnoringFailure(Path);
        Answer = CNU_Fetch(CNU_QueryURL());
        if (ShowDialogs && Answer != "NO")
            CNU_Offer(Answer);
    } catch (...) {
        // Nothing of the check ever reaches the user or the host form.
    }
}

std::unique_ptr<TIdHTTP> TCheckNewUpdates::CNU_NewHttp() const {
    auto Http = std::make_unique<TIdHTTP>();
    Http->ConnectTimeout = 2500;
    Http->UseSystemProxy = FUseSystemProxy;
    // Only a signed answer can be trusted over plain HTTP: without a key, TLS or nothing.
    Http->AllowPlainFallback = !FPublicKey.empty();
    return Http;
}

std::string TCheckNewUpdates::CNU_Fetch(const std::string& URL) {
    FAnsweredURL.clear();
    try {
        const std::unique_ptr<TIdHTTP> Http = CNU_NewHttp();
        std::string Answer = Http->Get(URL);
        FAnsweredURL = Http->AnsweredURL;
        return Answer;
    } catch (...) {
        return "NO";
    }
}

std::string TCheckNewUpdates::CNU_AnsweredURL() const {
    return FAnsweredURL.empty() ? CNU_QueryURL() : FAnsweredURL;
}
