#pragma once
// Colours, fonts, the JPEG picture and the canvas that controls paint on.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A colour: 0x00BBGGRR, or a system colour 0xFF0000nn (nn the system's colour index).
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clWindow = 0xFF000005;

// The stored identifier of a colour ("clWhite", ...) or its number; throws EPropertyError.
TColor ColorFromIdent(const std::string& Name);
std::string ColorToString(TColor Color);

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
constexpr int DEFAULT_CHARSET = 1;

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11; // negative: character height in pixels, as the system takes it
    TColor Color = clWindowText;
    int Charset = DEFAULT_CHARSET;
    int Style = 0; // TFontStyle bits

    bool operator==(const TFont& Other) const;
    bool operator!=(const TFont& Other) const { return !(*this == Other); }
};

int CharsetFromIdent(const std::string& Name);
int FontStyleFromIdents(const std::vector<std::string>& Names);

struct TSize {
    int Width = 0;
    int Height = 0;
};

// Whatever a backend keeps for a decoded picture (a bitmap on Windows).
struct TGraphicHandle {
    virtual ~TGraphicHandle() = default;
};

// A JPEG picture: the file's bytes, and its size read from its frame header.
class TJPEGImage {
public:
    // Throws EPropertyError when the bytes are not a JPEG with a frame header.
    void LoadFromData(const std::string& Bytes);
    const std::string& Data() const { return FData; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FData.empty(); }

    // The backend's decoded form, made on first drawing.
    std::shared_ptr<TGraphicHandle>& Handle() const { return FHandle; }

private:
    std::string FData;
    int FWidth = 0;
    int FHeight = 0;
    mutable std::shared_ptr<TGraphicHandle> FHandle;
};

// A picture as stored with a form: one byte holding the length of the graphic's class name, the
// class name ("TJPEGImage", the only one known), the size as 4 bytes little-endian, the bytes.
class TPicture {
public:
    void LoadFromStoredData(const std::string& Stored);
    const TJPEGImage& Graphic() const { return FGraphic; }
    int Width() const { return FGraphic.Width(); }
    int Height() const { return FGraphic.Height(); }

private:
    TJPEGImage FGraphic;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

enum class TTextAlign { Left, Right, Center };

// Where a window's contents are painted; each backend supplies its own.
class TCanvas {
public:
    virtual ~TCanvas() = default;
    virtual void FillRect(const TRect& Rect, TColor Color) = 0;
    // Text of one or more lines (CR LF between them) inside Rect, on a transparent ground.
    virtual void TextRect(const TRect& Rect, const std::string& Text, const TFont& Font,
                          TTextAlign Align) = 0;
    // Draws the picture at natural size with its top-left corner at X, Y.
    virtual void Draw(int X, int Y, const TJPEGImage& Picture) = 0;
};
