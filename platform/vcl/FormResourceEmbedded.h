#pragma once
// Native build only: the generated sources of embedded form files register their bytes here.

#include <cstddef>

struct TEmbeddedFormResource {
    TEmbeddedFormResource(const char* ClassName, const unsigned char* Data, std::size_t Size);
};
