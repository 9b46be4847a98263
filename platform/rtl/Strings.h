#pragma once

#include <cstdint>
#include <string>

// Lower-cases the letters A to Z; every other byte stays as it is.
std::string LowerCase(const std::string& S);
// Unsigned decimal digits: no sign, no grouping, no leading zeros.
std::string UIntToStr(std::uint64_t Value);
// The same with zeros in front up to MinDigits ("%0*u"); more digits when Value needs them.
std::string UIntToStr(std::uint64_t Value, unsigned MinDigits);
// Hexadecimal digits, zeros in front up to MinDigits, without a prefix: "%0*x", or "%0*X" with
// UpperCase.
std::string UIntToHex(std::uint64_t Value, unsigned MinDigits, bool UpperCase = false);
// Value with six decimals, exactly as printf's "%f" writes it (and std::to_string): every digit
// of the integer part, the exact value rounded half to even, "inf" and "nan" with their sign.
std::string FloatToFixedStr(double Value);
