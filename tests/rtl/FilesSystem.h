#pragma once
// What the file tests need to know of the system they run on.

#include <cstddef>

// The longest path, in characters, that the system's file functions take.
std::size_t LongestPath();
