/*
 * Tries the built-in baseline decoder first and falls back to WIC only when it refuses; accepted
 * pixels are copied as they are into a new top-down DIB.
 */
#include "vcl/PictureDecoder.h"

#include "vcl/DibSection.h"
#include "vcl/JpegDecoder.h"
#include "vcl/WicDecoder.h"

#include <algorithm>

void* DecodePicture(const std::string& Bytes) {
    TJpegPixels Pixels;
    if (!DecodeJpeg(Bytes, Pixels))
        return DecodeWithWic(Bytes);
    void* Bits = nullptr;
    void* Bitmap = NewTopDownDib(Pixels.Width, Pixels.Height, Bits);
    // A failed bitmap allocation yields nullptr, just as an undecodable picture does.
    if (Bitmap)
        std::copy(Pixels.Bgrx.begin(), Pixels.Bgrx.end(), static_cast<std::uint32_t*>(Bits));
    return Bitmap;
}
