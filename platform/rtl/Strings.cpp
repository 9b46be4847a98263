#include "rtl/Strings.h"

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
