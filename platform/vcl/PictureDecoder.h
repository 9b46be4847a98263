#pragma once
// Windows only: a picture's bytes made into a bitmap to draw.

#include <string>

// A top-down 32-bit bitmap (an HBITMAP) of the JPEG, or nullptr when it cannot be decoded. Our
// own decoder takes the baseline JPEGs it handles (the shipped logo among them) without loading
// COM and the imaging codecs; whatever it refuses goes to the system's codecs (WIC).
void* DecodePicture(const std::string& Bytes);
