// POSIX: the locale variables gettext reads for messages, in its order.
#include "locale/UserLanguages.h"

#include <cstdlib>

namespace Locale {

namespace {

// "de_AT.UTF-8@euro" -> "de-AT"; "C" and "POSIX" name no language.
std::string TagOfLocale(const std::string& Name) {
    // Cuts at the first '.' or '@', so "de_AT.UTF-8@euro" becomes "de_AT" before the underscore is
    // replaced; a name with neither is kept whole.
    std::string Tag = Name.substr(0, Name.find_first_of(".@"));
    if (Tag == "C" || Tag == "POSIX")
        return "";
    for (char& C : Tag)
        if (C == '_')
            C = '-';
    return Tag;
}

// Unset and set-but-empty both give "", which the callers treat alike.
std::string Variable(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? Value : "";
}

} // namespace

std::vector<std::string> UserLanguages() {
    std::vector<std::string> Tags;
    const std::string List = Variable("LANGUAGE");
    std::size_t Start = 0;
    // Walks the colon-separated LANGUAGE list. An empty entry, as in "de::en" or after a trailing
    // ':', and a "C" entry give an empty tag and are skipped.
    while (Start <= List.size() && !List.empty()) {
        const std::size_t End = List.find(':', Start);
        const std::string Tag =
            TagOfLocale(List.substr(Start, End == std::string::npos ? End : End - Start));
        if (!Tag.empty())
            Tags.push_back(Tag);
        if (End == std::string::npos)
            break;
        Start = End + 1;
    }
    if (!Tags.empty())
        return Tags;
    for (const char* Name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string Value = Variable(Name);
        if (Value.empty())
            continue;
        const std::string Tag = TagOfLocale(Value);
        if (!Tag.empty())
            Tags.push_back(Tag);
        // Only the first variable that is set counts, even when it names no language: LC_ALL=C
        // gives an empty list without LANG being read.
        break;
    }
    return Tags;
}

} // namespace Locale
