#pragma once
// Windows only: decodes an image file's bytes with the system's imaging codecs (WIC).

#include <string>

// A top-down 32-bit bitmap (an HBITMAP) of the image, or nullptr when it cannot be decoded.
void* DecodeWithWic(const std::string& Bytes);
