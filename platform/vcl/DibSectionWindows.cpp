/*
 * Asks GDI for a 32-bit top-down DIB section and hands back its pixel pointer, returning the
 * bitmap as an untyped pointer, or nullptr when creation fails or gives no pixels.
 */
#include "vcl/DibSection.h"

#include <windows.h>

void* NewTopDownDib(int Width, int Height, void*& Bits) {
    BITMAPINFO Info{};
    Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
    Info.bmiHeader.biWidth = Width;
    Info.bmiHeader.biHeight = -Height; // negative: the first row is the top one
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    Bits = nullptr;
    HBITMAP Bitmap = CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
    if (Bitmap && !Bits) {
        DeleteObject(Bitmap);
        return nullptr;
    }
    return Bitmap;
}
