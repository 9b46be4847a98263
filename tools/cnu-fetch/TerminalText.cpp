#include "TerminalText.h"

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
