#pragma once
// Inside the run-time library: what Paths.cpp asks of the system.

#include <string>

std::string SystemModuleFileName();
bool IsPathDelimiter(char C);
