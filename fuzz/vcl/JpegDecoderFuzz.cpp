// Arbitrary bytes through the baseline JPEG decoder: it either refuses them or gives exactly
// Width x Height pixels within its size cap, never reading or writing outside its buffers
// (the sanitizers watch) and never throwing. Seeds: the shipped logo and the test files.
#include "vcl/JpegDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    // An exact-size copy, so that a read past the end is seen.
    std::string Bytes(reinterpret_cast<const char*>(Data), Size);
    Bytes.shrink_to_fit();
    TJpegPixels Pixels;
    if (!DecodeJpeg(Bytes, Pixels)) {
        if (Pixels.Width || Pixels.Height || !Pixels.Bgrx.empty())
            std::abort(); // a refusal leaves nothing behind
        return 0;
    }
    if (Pixels.Width < 1 || Pixels.Height < 1 || Pixels.Width > JpegMaxSide ||
        Pixels.Height > JpegMaxSide ||
        Pixels.Bgrx.size() != static_cast<std::size_t>(Pixels.Width) * Pixels.Height)
        std::abort();
    for (std::uint32_t P : Pixels.Bgrx)
        if (P >> 24)
            std::abort(); // the unused byte stays zero
    return 0;
}
