// The check: the stamp file next to the executable, the interval, the one-in-N draw, the query.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "CheckNewUpdates.h"
#include "net/IdHTTP.h"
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

void TCheckNewUpdates::CNU_Check(bool ShowDialogs, std::string& Answer) {
    try {
        Answer = "NO";
        std::int32_t N = FProbability;
        const std::string Path = ExtractFilePath(ModuleFileName()) + FID;

        if (!FileExists(Path))
            WriteStampIgnoringFailure(Path);

        if (FileExists(Path)) {
            // A short, locked or read-only stamp ends the call here (the read throws).
            const TDateTime Stored = DecodeStamp(ReadFileStart(Path, StampSize));
            // A stored value that is not a number lets the draw happen, so a successful draw
            // repairs the stamp.
            if (std::isfinite(Stored) && std::fabs(Now() - Stored) < FCheckMaxTimeIntervalInDays)
                return;
        } else {
            N = BoundWithoutStamp(N);
        }

        if (Random(N) != 0)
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

std::string TCheckNewUpdates::CNU_Fetch(const std::string& URL) {
    try {
        auto Http = std::make_unique<TIdHTTP>();
        Http->ConnectTimeout = 2500;
        Http->UseSystemProxy = FUseSystemProxy;
        return Http->Get(URL);
    } catch (...) {
        return "NO";
    }
}
