// Windows: the bitmaps pictures are drawn from. Our decoder's pixels land in the DIB section the
// right way round (top row first, red, green and blue in their places); a JPEG it refuses is
// still drawn, by the system's codecs; what neither can read gives no bitmap.
#include "vcl/PictureDecoder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const std::string Dir = KORVAN_SOURCE_DIR "/tests/vcl/jpeg/";

std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    EXPECT_TRUE(In) << Path;
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// The largest difference in any channel between the bitmap, read back top row first as the
// system sees it, and the RGB reference; -1 when the bitmap is not of that size.
int WorstDifference(HBITMAP Bitmap, const std::string& Reference, int Width, int Height) {
    BITMAP Info{};
    if (GetObjectA(Bitmap, sizeof Info, &Info) != sizeof Info || Info.bmWidth != Width ||
        Info.bmHeight != Height || Reference.size() != static_cast<std::size_t>(Width) * Height * 3)
        return -1;
    BITMAPINFO Want{};
    Want.bmiHeader.biSize = sizeof Want.bmiHeader;
    Want.bmiHeader.biWidth = Width;
    Want.bmiHeader.biHeight = -Height;
    Want.bmiHeader.biPlanes = 1;
    Want.bmiHeader.biBitCount = 32;
    Want.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> Pixels(static_cast<std::size_t>(Width) * Height * 4);
    HDC Screen = GetDC(nullptr);
    int Rows = GetDIBits(Screen, Bitmap, 0, Height, Pixels.data(), &Want, DIB_RGB_COLORS);
    ReleaseDC(nullptr, Screen);
    if (Rows != Height)
        return -1;
    int Worst = 0;
    for (int I = 0; I < Width * Height; ++I)
        for (int C = 0; C < 3; ++C) // B, G, R, x against R, G, B
            Worst = std::max(Worst, std::abs(Pixels[I * 4 + 2 - C] -
                                             static_cast<unsigned char>(Reference[I * 3 + C])));
    return Worst;
}

struct TBitmap {
    HBITMAP H;
    ~TBitmap() {
        if (H)
            DeleteObject(H);
    }
};

TEST(PictureDecoder, OurDecoderFillsATopDownDib) {
    TBitmap Logo{
        static_cast<HBITMAP>(DecodePicture(ReadFile(KORVAN_SOURCE_DIR "/launcher/logo.jpg")))};
    ASSERT_TRUE(Logo.H);
    int Worst = WorstDifference(Logo.H, ReadFile(Dir + "logo.rgb"), 300, 80);
    EXPECT_GE(Worst, 0);
    EXPECT_LE(Worst, 3);
}

TEST(PictureDecoder, WhatOurDecoderRefusesTheSystemDraws) {
    // The same picture as s420.jpg, progressive; the system's codecs may smooth the chroma.
    TBitmap Progressive{static_cast<HBITMAP>(DecodePicture(ReadFile(Dir + "progressive.jpg")))};
    ASSERT_TRUE(Progressive.H);
    int Worst = WorstDifference(Progressive.H, ReadFile(Dir + "s420.rgb"), 37, 21);
    EXPECT_GE(Worst, 0);
    EXPECT_LE(Worst, 60);
}

TEST(PictureDecoder, NoBitmapForWhatNeitherReads) {
    std::string Logo = ReadFile(KORVAN_SOURCE_DIR "/launcher/logo.jpg");
    EXPECT_EQ(DecodePicture(Logo.substr(0, Logo.size() / 3)), nullptr);
    EXPECT_EQ(DecodePicture("not a picture"), nullptr);
}

} // namespace
