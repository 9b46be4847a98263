// Arbitrary bytes through the strict UTF-8 check, against the table of well-formed byte sequences
// (each lead byte with the range its second byte may take), written out here independently of
// the check's own decoding. The fault's offset must also be where the valid prefix ends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtl/Utf8.h"

namespace {

void Check(bool Condition) {
    if (!Condition)
        __builtin_trap();
}

// The length of the well-formed sequence at Pos, or 0 when there is none.
std::size_t WellFormedAt(const std::uint8_t* Data, std::size_t Size, std::size_t Pos) {
    struct TLead {
        std::uint8_t First, Last;    // lead bytes
        std::size_t Length;
        std::uint8_t SecondLow, SecondHigh;
    };
    static const TLead Leads[] = {
        {0x00, 0x7F, 1, 0, 0},       {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
        {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
        {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
    };
    for (const TLead& L : Leads) {
        if (Data[Pos] < L.First || Data[Pos] > L.Last)
            continue;
        if (Pos + L.Length > Size)
            return 0;
        if (L.Length > 1 && (Data[Pos + 1] < L.SecondLow || Data[Pos + 1] > L.SecondHigh))
            return 0;
        for (std::size_t I = 2; I < L.Length; ++I)
            if (Data[Pos + I] < 0x80 || Data[Pos + I] > 0xBF)
                return 0;
        return L.Length;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::size_t Valid = 0;
    while (Valid < Size) {
        const std::size_t Length = WellFormedAt(Data, Size, Valid);
        if (Length == 0)
            break;
        Valid += Length;
    }
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    TUtf8Fault Fault;
    const bool Accepted = CheckUtf8(Text, &Fault);
    Check(Accepted == (Valid == Size));
    if (!Accepted) {
        Check(Fault.Offset == Valid);
        Check(Fault.What != nullptr && *Fault.What != '\0');
    }
    return 0;
}
