// Windows: the user's UI language list, from kernel32 at run time. It is read only when a
// launcher is set to send it, and a system without the function simply has no list.
#include "locale/UserLanguages.h"

#include <windows.h>

#include "winapi/ProcAddress.h"

namespace Locale {

std::vector<std::string> UserLanguages() {
    std::vector<std::string> Tags;
    const auto Get = KORVAN_PROC(GetModuleHandleW(L"kernel32.dll"), GetUserPreferredUILanguages);
    if (!Get)
        return Tags;
    ULONG Count = 0;
    ULONG Size = 0;
    if (!Get(MUI_LANGUAGE_NAME, &Count, nullptr, &Size) || Size == 0)
        return Tags;
    // Not std::wstring: the static runtime would bring all its wide string code into the launcher.
    std::vector<wchar_t> Buffer(Size, L'\0');
    if (!Get(MUI_LANGUAGE_NAME, &Count, Buffer.data(), &Size))
        return Tags;
    // A double-null-terminated list; the names are ASCII, and anything else is left for the
    // caller's filter to refuse.
    std::string Tag;
    for (std::size_t I = 0; I < Buffer.size() && I < Size; ++I) {
        const wchar_t C = Buffer[I];
        if (C == L'\0') {
            if (Tag.empty())
                break;
            Tags.push_back(Tag);
            Tag.clear();
        } else {
            Tag += C < 0x80 ? static_cast<char>(C) : '?';
        }
    }
    return Tags;
}

} // namespace Locale
