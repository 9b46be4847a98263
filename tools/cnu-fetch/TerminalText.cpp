/*
 * Escapes the bytes a terminal could act on. EscapedByte spells out one byte as C would, and
 * IsTerminalControl picks the C0, DEL and C1 bytes. The two text functions apply these; the UTF-8
 * one treats C1 controls only in their two-byte encoded form.
 */
#include "TerminalText.h"

#include "rtl/Utf8.h"

std::string EscapedByte(unsigned char Byte) {
    static const char Hex[] = "0123456789abcdef";
    switch (Byte) {
    case '\r':
        return "\\r";
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    default:
        // For 0x1B, 0x1B >> 4 is 1 and 0x1B & 15 is 11, giving "\x1b".
        return std::string("\\x") + Hex[Byte >> 4] + Hex[Byte & 15];
    }
}

bool IsTerminalControl(unsigned char Byte) {
    return Byte < 0x20 || Byte == 0x7F || (Byte >= 0x80 && Byte <= 0x9F);
}

std::string TerminalText(const std::string& Text) {
    std::string Shown;
    for (char C : Text) {
        const unsigned char U = static_cast<unsigned char>(C);
        if (IsTerminalControl(U))
            Shown += EscapedByte(U);
        else
            Shown += C;
    }
    return Shown;
}

std::string TerminalUtf8Text(const std::string& Text) {
    std::string Shown;
    if (!CheckUtf8(Text)) {
        for (char C : Text) {
            const unsigned char U = static_cast<unsigned char>(C);
            Shown += IsTerminalControl(U) || U > 0x7E ? EscapedByte(U) : std::string(1, C);
        }
        return Shown;
    }
    for (std::size_t At = 0; At < Text.size(); ++At) {
        const unsigned char U = static_cast<unsigned char>(Text[At]);
        // In valid UTF-8 a C1 control is C2 80 to C2 9F; any other byte above 0x7F belongs to
        // a printable character.
        if (U == 0xC2 && At + 1 < Text.size() && static_cast<unsigned char>(Text[At + 1]) <= 0x9F) {
            Shown += EscapedByte(U);
            Shown += EscapedByte(static_cast<unsigned char>(Text[++At]));
        } else if (U < 0x80 && IsTerminalControl(U)) {
            Shown += EscapedByte(U);
        } else {
            Shown += Text[At];
        }
    }
    return Shown;
}
