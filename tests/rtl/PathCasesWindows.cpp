/*
 * Windows rows for the folder-cutting test: backslash and colon both delimit, slash does not, and
 * each output keeps everything through the last delimiter.
 */
#include "PathCases.h"

std::vector<TPathRow> ExtractFilePathRows() {
    return {
        {"nested", "C:\\Korvan\\launcher.exe", "C:\\Korvan\\"},
        {"drive_only", "C:launcher.exe", "C:"},
        {"last_of_colon_and_backslash", "C:\\a:b\\c:launcher.exe", "C:\\a:b\\c:"},
        {"unc", "\\\\server\\share\\launcher.exe", "\\\\server\\share\\"},
        {"slash_is_a_plain_character", "C:\\a/b.exe", "C:\\"},
        {"no_delimiter", "launcher.exe", ""},
        {"empty", "", ""},
    };
}
