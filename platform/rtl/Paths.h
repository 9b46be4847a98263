#pragma once

#include <string>

// The full path of the running executable.
std::string ModuleFileName();
// The folder part of a path: everything up to and including the last delimiter ("\" or ":" on
// Windows, "/" on POSIX); empty when there is none.
std::string ExtractFilePath(const std::string& FileName);
// The full path of FileName, made absolute against the current folder as the system does it
// (on Windows with its own delimiters); throws std::runtime_error when the system cannot.
std::string ExpandFileName(const std::string& FileName);
