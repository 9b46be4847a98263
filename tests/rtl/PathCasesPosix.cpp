/*
 * POSIX rows for the folder-cutting test: only '/' delimits, and each output keeps everything
 * through the last slash.
 */
#include "PathCases.h"

std::vector<TPathRow> ExtractFilePathRows() {
    return {
        {"nested", "/opt/korvan/launcher", "/opt/korvan/"},
        {"root", "/launcher", "/"},
        {"no_delimiter", "launcher", ""},
        {"trailing_delimiter", "/opt/korvan/", "/opt/korvan/"},
        {"backslash_and_colon_are_plain_characters", "/opt/a\\b:c", "/opt/"},
        {"empty", "", ""},
    };
}
