#pragma once
// Makes a standard stream pass bytes through unchanged (no line-end translation on Windows).

#include <cstdio>

void SetBinaryOutput(std::FILE* Stream);
