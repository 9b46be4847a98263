// The component's stored properties, in the order a form file holds them.
#include "CheckNewUpdates.h"

namespace {

TCheckNewUpdates& Cnu(TComponent& C) {
    return static_cast<TCheckNewUpdates&>(C);
}
const TCheckNewUpdates& Cnu(const TComponent& C) {
    return static_cast<const TCheckNewUpdates&>(C);
}

} // namespace

const TPublishedTable& TCheckNewUpdates::ClassPublished() {
    using K = TPublishedKind;
    using V = TPublishedValue;
    static const TPublishedTable Table{
        &TWinControl::ClassPublished(),
        {
            {"CNU_Server", K::String,
             [](TComponent& C, const V& X) { Cnu(C).SetCNU_Server(AsString(X)); },
             [](const TComponent& C) { return V(Cnu(C).CNU_Server()); }},
            {"CNU_SoftwareName", K::String,
             [](TComponent& C, const V& X) { Cnu(C).SetCNU_SoftwareName(AsString(X)); },
             [](const TComponent& C) { return V(Cnu(C).CNU_SoftwareName()); }},
            {"CNU_LicenceName", K::String,
             [](TComponent& C, const V& X) { Cnu(C).SetCNU_LicenceName(AsString(X)); },
             [](const TComponent& C) { return V(Cnu(C).CNU_LicenceName()); }},
            {"CNU_MajorVersion", K::Integer,
             [](TComponent& C, const V& X) { Cnu(C).SetCNU_MajorVersion(AsUInt32(X)); },
             [](const TComponent& C) { return V(std::int64_t(Cnu(C).CNU_MajorVersion())); }},
            {"CNU_MinorVersion", K::Integer,
             [](TComponent& C, const V& X) { Cnu(C).SetCNU_MinorVersion(AsUInt32(X)); },
             [](const TComponent& C) { return V(std::int64_t(Cnu(C).CNU_MinorVersion())); }},
            {"CNU_Probability", K::Integer,
             [](TComponent& C, const V& X) { Cnu(C).SetCNU_Probability(AsInt32(X)); },
             [](const TComponent& C) { return V(std::int64_t(Cnu(C).CNU_Probability())); }},
            {"CNU_ID", K::String, [](TComponent& C, const V& X) { Cnu(C).SetCNU_ID(AsString(X)); },
             [](const TComponent& C) { return V(Cnu(C).CNU_ID()); }},
            {"CNU_CheckMaxTimeIntervalInDays", K::Float,
             [](TComponent& C, const V& X) {
                 Cnu(C).SetCNU_CheckMaxTimeIntervalInDays(AsFloat(X));
             },
             [](const TComponent& C) { return V(Cnu(C).CNU_CheckMaxTimeIntervalInDays()); }},
            {"CNU_Visible", K::Boolean,
             [](TComponent& C, const V& X) { Cnu(C).SetCNU_Visible(AsBoolean(X)); },
             [](const TComponent& C) { return V(Cnu(C).CNU_Visible()); }},
            // The ordinary control visibility, published again under this name.
            {"visible", K::Boolean,
             [](TComponent& C, const V& X) { Cnu(C).SetVisible(AsBoolean(X)); },
             [](const TComponent& C) { return V(Cnu(C).Visible()); }},
        }};
    return Table;
}

const TPublishedTable& TCheckNewUpdates::Published() const {
    return ClassPublished();
}
