#pragma once
// The component with its server replaced: every fetch is recorded, with what the stamp file held
// at that moment, and answered with a scripted text.

#include <string>
#include <vector>

#include "CheckNewUpdates.h"

class TScriptedCnu : public TCheckNewUpdates {
public:
    struct TQuery {
        std::string URL;
        std::string StampAtQuery; // the stamp file's bytes while the query is made
    };

    using TCheckNewUpdates::TCheckNewUpdates;

    std::string ServerAnswer = "OK~page~Hello~MB_YESNO";
    std::string StampPath; // read at each query when set
    std::string AnsweredVia; // when set: the URL the answer came by (a fallback's http:// one)
    std::vector<TQuery> Queries;

    std::string CNU_Fetch(const std::string& URL) override;
};
