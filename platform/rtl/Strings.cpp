#include "rtl/Strings.h"

#include <algorithm>
#include <cstring>
#include <vector>

std::string LowerCase(const std::string& S) {
    std::string R(S);
    for (char& C : R)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return R;
}

namespace {

// Digits of Value in Base (10 or 16), most significant first, at least MinDigits of them.
std::string Digits(std::uint64_t Value, unsigned Base, unsigned MinDigits, bool UpperCase) {
    const char* const Symbols = UpperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string Reversed;
    do {
        Reversed += Symbols[Value % Base];
        Value /= Base;
    } while (Value);
    if (Reversed.size() < MinDigits)
        Reversed.append(MinDigits - Reversed.size(), '0');
    return std::string(Reversed.rbegin(), Reversed.rend());
}

} // namespace

std::string UIntToStr(std::uint64_t Value) {
    return Digits(Value, 10, 1, false);
}

std::string UIntToStr(std::uint64_t Value, unsigned MinDigits) {
    return Digits(Value, 10, MinDigits, false);
}

std::string UIntToHex(std::uint64_t Value, unsigned MinDigits, bool UpperCase) {
    return Digits(Value, 16, MinDigits, UpperCase);
}

namespace {

// A non-negative integer in base 10^9 limbs, least significant first.
using TDecimal = std::vector<std::uint32_t>;
constexpr std::uint32_t LimbBase = 1000000000;

void MultiplySmall(TDecimal& A, std::uint32_t Factor) {
    std::uint64_t Carry = 0;
    for (std::uint32_t& Limb : A) {
        const std::uint64_t T = std::uint64_t(Limb) * Factor + Carry;
        Limb = static_cast<std::uint32_t>(T % LimbBase);
        Carry = T / LimbBase;
    }
    if (Carry)
        A.push_back(static_cast<std::uint32_t>(Carry));
}

// Adds one to a string of decimal digits, carrying into a new first digit where needed.
void IncrementDigits(std::string& Digits) {
    for (std::size_t I = Digits.size(); I-- > 0;) {
        if (Digits[I] != '9') {
            ++Digits[I];
            return;
        }
        Digits[I] = '0';
    }
    Digits.insert(0, 1, '1');
}

} // namespace

std::string FloatToFixedStr(double Value) {
    std::uint64_t Bits;
    std::memcpy(&Bits, &Value, sizeof Bits);
    const std::string Sign = (Bits >> 63) ? "-" : "";
    const unsigned Exponent = static_cast<unsigned>(Bits >> 52) & 0x7ff;
    const std::uint64_t Fraction = Bits & ((std::uint64_t(1) << 52) - 1);
    if (Exponent == 0x7ff)
        return Sign + (Fraction ? "nan" : "inf");
    // |Value| = Mantissa * 2^Power exactly. For a negative power that is Mantissa * 5^-Power
    // / 10^-Power: every decimal digit of the exact value, the last -Power after the point.
    const std::uint64_t Mantissa = Exponent ? Fraction | (std::uint64_t(1) << 52) : Fraction;
    const int Power = (Exponent ? static_cast<int>(Exponent) : 1) - 1075;
    TDecimal Number = {static_cast<std::uint32_t>(Mantissa % LimbBase),
                       static_cast<std::uint32_t>(Mantissa / LimbBase % LimbBase),
                       static_cast<std::uint32_t>(Mantissa / LimbBase / LimbBase)};
    // 5^13 and 2^13 times a limb, plus the carry, still fit in 64 bits.
    for (int Left = Power < 0 ? -Power : Power; Left > 0; Left -= 13) {
        std::uint32_t Factor = 1;
        for (int I = 0; I < std::min(Left, 13); ++I)
            Factor *= Power < 0 ? 5 : 2;
        MultiplySmall(Number, Factor);
    }
    std::string Digits;
    for (std::size_t I = Number.size(); I-- > 0;)
        Digits += UIntToStr(Number[I], 9);
    const std::size_t After = Power < 0 ? static_cast<std::size_t>(-Power) : 0;
    if (Digits.size() < After + 1)
        Digits.insert(0, After + 1 - Digits.size(), '0');
    Digits.append(6, '0'); // at least six digits after the point
    const std::size_t Point = Digits.size() - After - 6;
    std::string Kept = Digits.substr(0, Point + 6);
    const std::string Rest = Digits.substr(Point + 6);
    // Half to even: up when the rest is over one half, or exactly one half after an odd digit.
    if (!Rest.empty() && (Rest[0] > '5' ||
                          (Rest[0] == '5' && (Rest.find_first_not_of('0', 1) != std::string::npos ||
                                              (Kept.back() - '0') % 2))))
        IncrementDigits(Kept);
    const std::size_t Lead = Kept.find_first_not_of('0');
    Kept.erase(0, std::min(Lead, Kept.size() - 7));
    return Sign + Kept.substr(0, Kept.size() - 6) + "." + Kept.substr(Kept.size() - 6);
}
