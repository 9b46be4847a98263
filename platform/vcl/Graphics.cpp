/*
 * Converts stored identifiers of colours, character sets and font styles to values and back
 * through small name tables. It also reads stored picture data: a class-name prefix and a length
 * header are checked before the JPEG bytes are kept, and the pixel size is taken from the first
 * frame header. Any unknown name or malformed data throws EPropertyError.
 */
#include "vcl/Graphics.h"

#include "rtl/Strings.h"
#include "vcl/Published.h"

namespace {

struct TIdent {
    const char* Name;
    std::uint32_t Value;
};

// ColorToString searches this table from first to last; any value not listed is written as hex.
const TIdent Colors[] = {
    {"clBlack", 0x000000},      {"clMaroon", 0x000080},    {"clGreen", 0x008000},
    {"clOlive", 0x008080},      {"clNavy", 0x800000},      {"clPurple", 0x800080},
    {"clTeal", 0x808000},       {"clGray", 0x808080},      {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},        {"clLime", 0x00FF00},      {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},       {"clFuchsia", 0xFF00FF},   {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},      {"clWindow", 0xFF000005},  {"clWindowText", 0xFF000008},
    {"clBtnFace", 0xFF00000F},  {"clBtnText", 0xFF000012}, {"clGrayText", 0xFF000011},
    {"clHighlight", 0xFF00000D}};

const TIdent Charsets[] = {
    {"ANSI_CHARSET", 0},    {"DEFAULT_CHARSET", 1},      {"SYMBOL_CHARSET", 2},
    {"OEM_CHARSET", 255},   {"EASTEUROPE_CHARSET", 238}, {"RUSSIAN_CHARSET", 204},
    {"GREEK_CHARSET", 161}, {"TURKISH_CHARSET", 162},    {"BALTIC_CHARSET", 186}};

const TIdent Styles[] = {{"fsBold", fsBold},
                         {"fsItalic", fsItalic},
                         {"fsUnderline", fsUnderline},
                         {"fsStrikeOut", fsStrikeOut}};

// Linear search by exact, case-sensitive name; returns null when the name is absent.
template <size_t N> const TIdent* Find(const TIdent (&Table)[N], const std::string& Name) {
    for (const TIdent& I : Table)
        if (Name == I.Name)
            return &I;
    return nullptr;
}

// Read as unsigned char, so bytes above 0x7F stay positive when shifted.
unsigned Byte(const std::string& S, size_t I) {
    return static_cast<unsigned char>(S[I]);
}

} // namespace

TColor ColorFromIdent(const std::string& Name) {
    if (const TIdent* I = Find(Colors, Name))
        return I->Value;
    throw EPropertyError("not a colour: \"" + Name + "\"");
}

std::string ColorToString(TColor Color) {
    for (const TIdent& I : Colors)
        if (I.Value == Color)
            return I.Name;
    // Any colour without a name becomes "$" followed by UIntToHex's output at width 8.
    return "$" + UIntToHex(Color, 8, true);
}

int CharsetFromIdent(const std::string& Name) {
    if (const TIdent* I = Find(Charsets, Name))
        return static_cast<int>(I->Value);
    throw EPropertyError("not a character set: \"" + Name + "\"");
}

// An empty list gives 0; fsBold with fsItalic gives both bits ORed together.
int FontStyleFromIdents(const std::vector<std::string>& Names) {
    int Style = 0;
    for (const std::string& Name : Names) {
        const TIdent* I = Find(Styles, Name);
        if (!I)
            throw EPropertyError("not a font style: \"" + Name + "\"");
        Style |= static_cast<int>(I->Value);
    }
    return Style;
}

bool TFont::operator==(const TFont& Other) const {
    return Name == Other.Name && Height == Other.Height && Color == Other.Color &&
           Charset == Other.Charset && Style == Other.Style;
}

void TJPEGImage::LoadFromData(const std::string& Bytes) {
    if (Bytes.size() < 4 || Byte(Bytes, 0) != 0xFF || Byte(Bytes, 1) != 0xD8)
        throw EPropertyError("picture data is not a JPEG image");
    // Walk the markers up to the first frame header, which holds the size.
    size_t Pos = 2;
    // Needs four bytes at Pos: the 0xFF, the marker and a two-byte length.
    while (Pos + 4 <= Bytes.size()) {
        if (Byte(Bytes, Pos) != 0xFF)
            break;
        unsigned Marker = Byte(Bytes, Pos + 1);
        // The length is big-endian and counts its own two bytes, so the next marker starts at Pos
        // + 2 + Length. A length below 2 is malformed and ends the walk.
        size_t Length = Byte(Bytes, Pos + 2) << 8 | Byte(Bytes, Pos + 3);
        if (Length < 2)
            break;
        bool Frame =
            Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC;
        if (Frame) {
            // Reading the width needs bytes up to Pos + 8: Pos + 4 holds the precision, Pos + 5–6
            // the height and Pos + 7–8 the width.
            if (Pos + 9 > Bytes.size() || Length < 7)
                break;
            FHeight = static_cast<int>(Byte(Bytes, Pos + 5) << 8 | Byte(Bytes, Pos + 6));
            FWidth = static_cast<int>(Byte(Bytes, Pos + 7) << 8 | Byte(Bytes, Pos + 8));
            FData = Bytes;
            // The whole stream is kept, and any handle made from earlier data is dropped.
            FHandle.reset();
            return;
        }
        Pos += 2 + Length;
    }
    // Also reached when the walk stops early, for example at a byte other than 0xFF where a marker
    // should be.
    throw EPropertyError("JPEG image without a frame header");
}

void TPicture::LoadFromStoredData(const std::string& Stored) {
    if (Stored.empty())
        throw EPropertyError("empty picture data");
    // The layout is one length byte, the class name, a four-byte size, then the image. For
    // "TJPEGImage" the first byte is 10 and the image starts at offset 15.
    size_t NameLength = Byte(Stored, 0);
    if (Stored.size() < 1 + NameLength + 4)
        throw EPropertyError("picture data cut short");
    std::string ClassName = Stored.substr(1, NameLength);
    if (ClassName != "TJPEGImage")
        throw EPropertyError("unknown picture class \"" + ClassName + "\"");
    size_t Pos = 1 + NameLength;
    // Little-endian. The cast keeps the shift of the top byte in size_t.
    size_t Size = Byte(Stored, Pos) | Byte(Stored, Pos + 1) << 8 | Byte(Stored, Pos + 2) << 16 |
                  static_cast<size_t>(Byte(Stored, Pos + 3)) << 24;
    Pos += 4;
    // The size must match exactly, so trailing bytes are rejected as well as missing ones.
    if (Stored.size() - Pos != Size)
        throw EPropertyError("picture data size " + std::to_string(Size) + " does not match the " +
                             std::to_string(Stored.size() - Pos) + " bytes stored");
    FGraphic.LoadFromData(Stored.substr(Pos));
}
