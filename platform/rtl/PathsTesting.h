#pragma once
// Test-only: lets a test say where the running executable is, so files kept next to it land in
// the test's own folder. An empty path returns to the real one.

#include <string>

void SetModuleFileNameForTests(const std::string& Path);
