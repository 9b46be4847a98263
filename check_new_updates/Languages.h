#pragma once
// The query's languages parameter: what the user reads, in a form that needs no escaping.
//
//   &languages=<tag>,<tag>,...
//
// At most MaxLanguageTags tags, each 1 to MaxLanguageTagLength ASCII letters, digits and hyphens,
// first a letter, in the system's order and case. A tag not of that form, or one already given
// (compared ignoring case), is skipped; so are all past the last that fits.

#include <cstddef>
#include <string>
#include <vector>

constexpr std::size_t MaxLanguageTags = 8;
constexpr std::size_t MaxLanguageTagLength = 35;

// The tags that SystemTags hold in that form, joined by commas; "" when none is left.
std::string LanguagesParameter(const std::vector<std::string>& SystemTags);
// The same list split again into its tags.
std::vector<std::string> LanguageTags(const std::string& Parameter);
// Whether the language of Tag (its first subtag, e.g. "he" of "he-IL") is written right to left.
bool IsRightToLeftLanguage(const std::string& Tag);
