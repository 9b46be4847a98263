#pragma once
// Decodes a baseline JPEG (sequential DCT, Huffman coding, 8-bit samples, one or three
// components, any sampling factors from 1 to 4, restart markers) into 32-bit pixels. Everything
// else (progressive, arithmetic, lossless, 12-bit, four components, Adobe RGB) is refused, so the
// caller can hand those to a fuller decoder. The bytes are read strictly within their bounds.

#include <cstdint>
#include <string>
#include <vector>

struct TJpegPixels {
    int Width = 0;
    int Height = 0;
    // Top-down rows of Width pixels, each 0x00RRGGBB (in memory B, G, R, 0).
    std::vector<std::uint32_t> Bgrx;
};

// The largest width and height decoded.
constexpr int JpegMaxSide = 4096;

// True with Out filled when Bytes are a JPEG this decoder handles; false (Out empty) otherwise.
bool DecodeJpeg(const std::string& Bytes, TJpegPixels& Out);
