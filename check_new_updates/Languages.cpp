/*
 * Turns the system's language tags into the query's comma-separated parameter, and tells whether a
 * tag's language is written right to left. Each tag must pass IsTag's form check and then a
 * case-insensitive repeat check against the tags kept so far, until MaxLanguageTags are kept.
 */
#include "Languages.h"

#include "rtl/Strings.h"

namespace {

bool IsLetter(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

bool IsTag(const std::string& Tag) {
    if (Tag.empty() || Tag.size() > MaxLanguageTagLength || !IsLetter(Tag[0]))
        return false;
    for (char C : Tag)
        if (!IsLetter(C) && !(C >= '0' && C <= '9') && C != '-')
            return false;
    return true;
}

} // namespace

std::string LanguagesParameter(const std::vector<std::string>& SystemTags) {
    std::string Parameter;
    // The kept tags lower-cased, each followed by a comma, for finding repeats.
    std::string Seen;
    std::size_t Count = 0;
    for (const std::string& Tag : SystemTags) {
        // Only kept tags count, so malformed or repeated ones take no slot.
        if (Count == MaxLanguageTags)
            break;
        if (!IsTag(Tag))
            continue;
        const std::string Key = LowerCase(Tag) + ",";
        // Commas on both sides match whole entries only: with "en-us," seen, "US" searches for
        // ",us," and is kept.
        if (("," + Seen).find("," + Key) != std::string::npos)
            continue;
        Seen += Key;
        Parameter += (Count++ ? "," : "") + Tag;
    }
    return Parameter;
}

bool IsRightToLeftLanguage(const std::string& Tag) {
    const std::string Language = LowerCase(Tag.substr(0, Tag.find('-')));
    for (const char* RightToLeft :
         {"ar", "he", "iw", "fa", "ur", "yi", "ps", "dv", "ug", "ckb", "sd", "syr"})
        if (Language == RightToLeft)
            return true;
    return false;
}
