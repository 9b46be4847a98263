// The user's languages as the maker's tools show them; the launcher itself needs only the query.
#include "CheckNewUpdates.h"

#include "Languages.h"
#include "locale/UserLanguages.h"

std::vector<std::string> TCheckNewUpdates::CNU_UserLanguages() const {
    if (!FUseUserLanguages)
        return {};
    return LanguageTags(LanguagesParameter(Locale::UserLanguages()));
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
