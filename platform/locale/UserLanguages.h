#pragma once
// The languages the user reads, as the system keeps them.

#include <string>
#include <vector>

namespace Locale {

// The user's preferred display languages, most preferred first, as BCP 47 tags ("de-AT", "de",
// "en-US"), exactly as the system gives them (callers filter); empty when none can be found.
// Windows: the user's UI language list. POSIX: LANGUAGE, else the first of LC_ALL, LC_MESSAGES
// and LANG that is set, each "de_AT.UTF-8@euro" read as "de-AT".
std::vector<std::string> UserLanguages();

} // namespace Locale
