#pragma once

#include <string>

// The full path of the running executable.
std::string ModuleFileName();
// The folder part of a path: everything up to and including the last delimiter ("\" or ":" on
// Windows, "/" on POSIX); empty when there is none.
std::string ExtractFilePath(const std::string& FileName);
