#pragma once
// The stored descriptions of the form classes travel inside the executable: on Windows as RCDATA
// resources named after the class (upper-cased by the resource compiler), in the native build as
// bytes compiled in and registered at start-up (FormResourceEmbedded.h).

#include <string>

// The stored description of that form class; throws std::runtime_error when there is none.
std::string FindFormResource(const std::string& ClassName);

// The stored description of that form class inside another executable, read as data without
// running it (a 32-bit one from a 64-bit program and the other way round). Throws
// std::runtime_error when the file cannot be read as an executable or holds no such description;
// the native build cannot read executables at all.
std::string FindFormResourceIn(const std::string& ExecutableFileName, const std::string& ClassName);
