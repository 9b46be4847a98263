#include "rtl/Strings.h"

#include <iterator>

std::string LowerCase(const std::string& S) {
    std::string R(S);
    for (char& C : R)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return R;
}

std::string UIntToStr(std::uint64_t Value) {
    char Digits[20];
    int N = 0;
    do {
        Digits[N++] = static_cast<char>('0' + Value % 10);
        Value /= 10;
    } while (Value);
    return std::string(std::make_reverse_iterator(Digits + N), std::make_reverse_iterator(Digits));
}
