#pragma once
// Windows only: the bitmaps that decoded pictures are drawn from.

// A top-down 32-bit DIB section (an HBITMAP) of Width x Height, with Bits set to its pixels
// (rows of Width 0x00RRGGBB values); nullptr when the system refuses it.
void* NewTopDownDib(int Width, int Height, void*& Bits);
