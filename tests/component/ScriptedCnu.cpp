/*
 * Answers every fetch with the scripted text. First it records the URL and the stamp file's bytes,
 * which are empty when no path is set or no regular file exists.
 */
#include "ScriptedCnu.h"

#include <filesystem>
#include <fstream>
#include <iterator>

std::string TScriptedCnu::CNU_Fetch(const std::string& URL) {
    std::string Stamp;
    if (!StampPath.empty() && std::filesystem::is_regular_file(StampPath)) {
        std::ifstream In(StampPath, std::ios::binary);
        Stamp.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    Queries.push_back({URL, Stamp});
    CNU_SetAnsweredURL(AnsweredVia);
    return ServerAnswer;
}
