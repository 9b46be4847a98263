#pragma once
// Windows builds only: the user's UI language list read through a GetUserPreferredUILanguages
// that the caller hands in, so that a test can play the system's side (several languages, a
// list that grows between the two calls, a failure) that Wine, with its one language
// from the environment, never gives.
#include <string>
#include <vector>

#include <windows.h>

namespace Locale {

using TGetUserPreferredUILanguages = BOOL(WINAPI*)(DWORD Flags, PULONG Count, PZZWSTR Buffer,
                                                    PULONG Size);

// UserLanguages() with Get in place of kernel32's function; nullptr: none.
std::vector<std::string> UserLanguagesFrom(TGetUserPreferredUILanguages Get);

} // namespace Locale
