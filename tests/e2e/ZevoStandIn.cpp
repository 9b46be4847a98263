// Stand-in for the main application (and for an offered update target, and for the program the
// shell opens an address with): appends its own path to the file named by KORVAN_E2E_ORDER when
// that is set (so a test sees which ran first), then records that it ran, from which working
// directory and with which arguments, in "zevo-ran.txt" beside itself, and exits. Paths and
// arguments are read with the wide calls and written as UTF-8, so a folder or an address with
// characters outside the code page is recorded as it is. The record comes last and is renamed
// into place: whoever sees it sees all of it, and the order line too.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* Text) {
    int N = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
    std::string Out(N > 0 ? N : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text, -1, &Out[0], N, nullptr, nullptr);
    Out.resize(N > 0 ? N - 1 : 0);
    return Out;
}

// The command line after the program's own name, as given.
const wchar_t* Arguments() {
    const wchar_t* P = GetCommandLineW();
    bool Quoted = false;
    for (; *P && (Quoted || (*P != L' ' && *P != L'\t')); ++P)
        if (*P == L'"')
            Quoted = !Quoted;
    while (*P == L' ' || *P == L'\t')
        ++P;
    return P;
}

} // namespace

int main() {
    wchar_t Exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, Exe, MAX_PATH);
    wchar_t Order[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"KORVAN_E2E_ORDER", Order, MAX_PATH))
        if (FILE* F = _wfopen(Order, L"ab")) {
            std::fprintf(F, "%s\r\n", Utf8(Exe).c_str());
            std::fclose(F);
        }
    std::wstring Record = Exe;
    Record = Record.substr(0, Record.find_last_of(L"\\/") + 1) + L"zevo-ran.txt";
    wchar_t Cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, Cwd);
    std::wstring Temp = Record + L".part";
    if (FILE* F = _wfopen(Temp.c_str(), L"wb")) {
        std::fprintf(F, "ran\r\ncwd=%s\r\nargs=%s\r\n", Utf8(Cwd).c_str(), Utf8(Arguments()).c_str());
        std::fclose(F);
        MoveFileExW(Temp.c_str(), Record.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    return 0;
}
