#pragma once

#include <cstdint>
#include <string>

// Lower-cases the letters A to Z; every other byte stays as it is.
std::string LowerCase(const std::string& S);
// Unsigned decimal digits: no sign, no grouping, no leading zeros.
std::string UIntToStr(std::uint64_t Value);
