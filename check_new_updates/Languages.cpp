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
    std::vector<std::string> Seen;
    std::string Parameter;
    for (const std::string& Tag : SystemTags) {
        if (Seen.size() == MaxLanguageTags)
            break;
        if (!IsTag(Tag))
            continue;
        const std::string Key = LowerCase(Tag);
        bool Repeated = false;
        for (const std::string& Other : Seen)
            Repeated = Repeated || Other == Key;
        if (Repeated)
            continue;
        Seen.push_back(Key);
        Parameter += (Parameter.empty() ? "" : ",") + Tag;
    }
    return Parameter;
}

std::vector<std::string> LanguageTags(const std::string& Parameter) {
    std::vector<std::string> Tags;
    std::string Tag;
    for (char C : Parameter) {
        if (C == ',') {
            Tags.push_back(Tag);
            Tag.clear();
        } else {
            Tag += C;
        }
    }
    if (!Parameter.empty())
        Tags.push_back(Tag);
    return Tags;
}

bool IsRightToLeftLanguage(const std::string& Tag) {
    const std::string Language = LowerCase(Tag.substr(0, Tag.find('-')));
    for (const char* RightToLeft :
         {"ar", "he", "iw", "fa", "ur", "yi", "ps", "dv", "ug", "ckb", "sd", "syr"})
        if (Language == RightToLeft)
            return true;
    return false;
}
