#pragma once
// Folder-cutting cases for the system the test runs on.

#include <vector>

struct TPathRow {
    const char* Name;
    const char* In;
    const char* Out;
};

std::vector<TPathRow> ExtractFilePathRows();

#include <ostream>

inline void PrintTo(const TPathRow& R, std::ostream* Os) {
    *Os << R.Name;
}
