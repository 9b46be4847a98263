#pragma once
// Inside vcl on Windows: the stored description of a form class in a loaded module.

#include <string>

#include <windows.h>

// The RCDATA resource named after ClassName (upper-cased, as the resource compiler stores it)
// in Module; false when there is none.
bool ReadFormResourceOf(HMODULE Module, const std::string& ClassName, std::string& Bytes);
