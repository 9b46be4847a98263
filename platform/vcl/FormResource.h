#pragma once
// The stored descriptions of the form classes travel inside the executable: on Windows as RCDATA
// resources named after the class (upper-cased by the resource compiler), in the native build as
// bytes compiled in and registered at start-up (FormResourceEmbedded.h).

#include <string>

// The stored description of that form class; throws std::runtime_error when there is none.
std::string FindFormResource(const std::string& ClassName);
