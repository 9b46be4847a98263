#include "CheckNewUpdates.h"

// The component's stored properties, in the order a form file holds them.
const TPublishedTable& TCheckNewUpdates::ClassPublished() {
    using T = TCheckNewUpdates;
    static const TPublishedTable Table{
        &TWinControl::ClassPublished(),
        {
            PublishedProperty<&T::CNU_Server, &T::SetCNU_Server>("CNU_Server"),
            PublishedProperty<&T::CNU_SoftwareName, &T::SetCNU_SoftwareName>("CNU_SoftwareName"),
            PublishedProperty<&T::CNU_LicenceName, &T::SetCNU_LicenceName>("CNU_LicenceName"),
            PublishedProperty<&T::CNU_MajorVersion, &T::SetCNU_MajorVersion>("CNU_MajorVersion"),
            PublishedProperty<&T::CNU_MinorVersion, &T::SetCNU_MinorVersion>("CNU_MinorVersion"),
            PublishedProperty<&T::CNU_Probability, &T::SetCNU_Probability>("CNU_Probability"),
            PublishedProperty<&T::CNU_ID, &T::SetCNU_ID>("CNU_ID"),
            PublishedProperty<&T::CNU_CheckMaxTimeIntervalInDays,
                              &T::SetCNU_CheckMaxTimeIntervalInDays>(
                "CNU_CheckMaxTimeIntervalInDays"),
            PublishedProperty<&T::CNU_Visible, &T::SetCNU_Visible>("CNU_Visible"),
            // The ordinary control visibility, published again under this name.
            PublishedProperty<&TControl::Visible, &TControl::SetVisible>("visible"),
            // Trusted offers: stored last, so form files without it read as they always did.
            PublishedProperty<&T::CNU_PublicKey, &T::SetCNU_PublicKey>("CNU_PublicKey"),
            // Opt-in, after it for the same reason.
            PublishedProperty<&T::CNU_UseSystemProxy, &T::SetCNU_UseSystemProxy>(
                "CNU_UseSystemProxy"),
            PublishedProperty<&T::CNU_UseHttps, &T::SetCNU_UseHttps>("CNU_UseHttps"),
            PublishedProperty<&T::CNU_UseUserLanguages, &T::SetCNU_UseUserLanguages>(
                "CNU_UseUserLanguages"),
        }};
    return Table;
}

const TPublishedTable& TCheckNewUpdates::Published() const {
    return ClassPublished();
}
