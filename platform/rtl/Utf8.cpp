/*
 * Validates UTF-8 one sequence at a time: CheckUtf8 walks the text, and DecodeAt decodes the
 * sequence at each position, refusing it at its first fault with a short reason. CodePointToUtf8
 * encodes the other way, and BytesToUtf8 uses it to give each input byte a character of its own.
 */
#include "rtl/Utf8.h"

namespace {

bool IsContinuation(unsigned char Byte) {
    // Continuation bytes have the form 10xxxxxx, from 0x80 to 0xBF.
    return (Byte & 0xC0) == 0x80;
}

// Decodes the sequence at Pos: its character and length, or false with the fault.
bool DecodeAt(const std::string& Text, std::size_t Pos, std::uint32_t& CodePoint,
              std::size_t& Length, const char*& What) {
    const auto Lead = static_cast<unsigned char>(Text[Pos]);
    std::uint32_t Least;
    if (Lead < 0x80) {
        CodePoint = Lead;
        Length = 1;
        return true;
    }
    // Bytes from 0x80 to 0xBF can only follow a lead byte, never start a sequence.
    if (Lead < 0xC0) {
        What = "stray continuation byte";
        return false;
    }
    if (Lead < 0xC2) {
        // C0 and C1 only ever start two-byte forms of ASCII characters.
        What = "overlong form";
        return false;
    }
    // Each branch keeps the lead's payload bits and the least value its length may carry; for E9
    // that is 0x09, length 3 and a least value of 0x800.
    if (Lead < 0xE0) {
        Length = 2;
        Least = 0x80;
        CodePoint = Lead & 0x1F;
    } else if (Lead < 0xF0) {
        Length = 3;
        Least = 0x800;
        CodePoint = Lead & 0x0F;
    } else if (Lead < 0xF5) {
        Length = 4;
        Least = 0x10000;
        CodePoint = Lead & 0x07;
    } else {
        // F5 to F7 start characters beyond U+10FFFF; F8 and above start nothing at all.
        What = Lead < 0xF8 ? "above U+10FFFF" : "not UTF-8";
        return false;
    }
    for (std::size_t I = 1; I < Length; ++I) {
        // A text that ends mid-sequence, or a lead byte followed by a non-continuation byte, fails
        // here before any byte past the end is read.
        if (Pos + I >= Text.size() || !IsContinuation(static_cast<unsigned char>(Text[Pos + I]))) {
            What = "cut sequence";
            return false;
        }
        // Six payload bits per byte: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        CodePoint = (CodePoint << 6) | (static_cast<unsigned char>(Text[Pos + I]) & 0x3F);
    }
    // A longer form than needed fails here: E0 80 80 decodes to 0, which is below 0x800.
    if (CodePoint < Least) {
        What = "overlong form";
        return false;
    }
    // ED A0 80 decodes to 0xD800, a surrogate, which UTF-8 may not carry.
    if (CodePoint >= 0xD800 && CodePoint <= 0xDFFF) {
        What = "surrogate";
        return false;
    }
    // F4 90 80 80 decodes to 0x110000; the lead byte passed, but the value did not.
    if (CodePoint > 0x10FFFF) {
        What = "above U+10FFFF";
        return false;
    }
    return true;
}

} // namespace

bool CheckUtf8(const std::string& Text, TUtf8Fault* Fault) {
    std::size_t Pos = 0;
    // Pos always lands on a sequence's first byte, since each step adds the whole decoded length.
    while (Pos < Text.size()) {
        std::uint32_t CodePoint;
        std::size_t Length;
        const char* What = "";
        if (!DecodeAt(Text, Pos, CodePoint, Length, What)) {
            // Fault is optional: a null Fault still gets false, just without the offset and
            // reason.
            if (Fault)
                *Fault = {Pos, What};
            return false;
        }
        Pos += Length;
    }
    return true;
}

std::string CodePointToUtf8(std::uint32_t CodePoint) {
    std::string Out;
    // The range picks the byte count, and the lead byte carries the top bits: 0xE9 becomes C3 A9.
    if (CodePoint < 0x80) {
        Out += static_cast<char>(CodePoint);
    } else if (CodePoint < 0x800) {
        Out += static_cast<char>(0xC0 | (CodePoint >> 6));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    } else if (CodePoint < 0x10000) {
        Out += static_cast<char>(0xE0 | (CodePoint >> 12));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (CodePoint >> 18));
        Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    }
    return Out;
}

std::string BytesToUtf8(const std::string& Bytes) {
    std::string Out;
    for (char Byte : Bytes)
        Out += CodePointToUtf8(static_cast<unsigned char>(Byte));
    return Out;
}
