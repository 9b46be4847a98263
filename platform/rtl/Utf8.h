#pragma once
// Strict UTF-8, as the wide-character system calls need it: text from a server or a form file is
// checked before the system converts it, so a malformed byte never turns into a character nobody
// sent.

#include <cstddef>
#include <cstdint>
#include <string>

// Where and why a text is not UTF-8: the offset of the sequence's first byte, and a few words
// ("overlong form", "surrogate", "above U+10FFFF", "cut sequence", "stray continuation byte",
// "not UTF-8").
struct TUtf8Fault {
    std::size_t Offset = 0;
    const char* What = "";
};

// True when Text is well-formed UTF-8: shortest forms only, no surrogates (U+D800 to U+DFFF),
// nothing above U+10FFFF, no sequence cut short. Otherwise false, with the first fault in Fault.
bool CheckUtf8(const std::string& Text, TUtf8Fault* Fault = nullptr);

// One character (up to U+10FFFF, no surrogate) as UTF-8.
std::string CodePointToUtf8(std::uint32_t CodePoint);
// Each byte as the character of its code (U+0000 to U+00FF), as UTF-8.
std::string BytesToUtf8(const std::string& Bytes);
