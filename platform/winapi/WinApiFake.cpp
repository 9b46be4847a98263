// Native build: the Win32 calls are recorded into the fake log; nothing reaches a screen or shell.
#include "winapi/WinApi.h"

#include <cstdint>

#include "winapi/DllSearch.h"

#include "winapi/FakeLog.h"

namespace Winapi {

namespace {

std::string Text(const char* S) {
    return S ? std::string(S) : std::string(Fake::NullText);
}

// The log holds UTF-8, so that tests compare wide texts with what the server sent. Unpaired
// surrogates are logged as U+FFFD: the component never makes them.
std::string Text(const char16_t* S) {
    if (!S)
        return Fake::NullText;
    std::string Out;
    for (; *S; ++S) {
        std::uint32_t C = *S;
        if (C >= 0xD800 && C <= 0xDBFF && S[1] >= 0xDC00 && S[1] <= 0xDFFF) {
            C = 0x10000 + ((C - 0xD800) << 10) + (S[1] - 0xDC00);
            ++S;
        } else if (C >= 0xD800 && C <= 0xDFFF) {
            C = 0xFFFD;
        }
        const int Extra = C < 0x80 ? 0 : C < 0x800 ? 1 : C < 0x10000 ? 2 : 3;
        static const unsigned char Lead[] = {0x00, 0xC0, 0xE0, 0xF0};
        Out += static_cast<char>(Lead[Extra] | (C >> (6 * Extra)));
        for (int I = Extra - 1; I >= 0; --I)
            Out += static_cast<char>(0x80 | ((C >> (6 * I)) & 0x3F));
    }
    return Out;
}

} // namespace

bool ShowWindow(HWND Window, int CmdShow) {
    Fake::Record({"ShowWindow", Window, {}, {CmdShow}});
    Fake::ThrowIfFailing("ShowWindow");
    return true;
}

int MessageBoxA(HWND Owner, const char* Text_, const char* Caption, unsigned Type) {
    Fake::Record(
        {"MessageBoxA", Owner, {Text(Text_), Text(Caption)}, {static_cast<long long>(Type)}});
    Fake::ThrowIfFailing("MessageBoxA");
    return Fake::MessageBoxAnswer();
}

std::intptr_t ShellExecuteA(HWND Owner, const char* Operation, const char* File,
                            const char* Parameters, const char* Directory, int ShowCmd) {
    Fake::Record({"ShellExecuteA",
                  Owner,
                  {Text(Operation), Text(File), Text(Parameters), Text(Directory)},
                  {ShowCmd}});
    Fake::ThrowIfFailing("ShellExecuteA");
    return 42;
}

int MessageBoxW(HWND Owner, const char16_t* Text_, const char16_t* Caption, unsigned Type) {
    Fake::Record(
        {"MessageBoxW", Owner, {Text(Text_), Text(Caption)}, {static_cast<long long>(Type)}});
    Fake::ThrowIfFailing("MessageBoxW");
    return Fake::MessageBoxAnswer();
}

std::intptr_t ShellExecuteW(HWND Owner, const char16_t* Operation, const char16_t* File,
                            const char16_t* Parameters, const char16_t* Directory, int ShowCmd) {
    Fake::Record({"ShellExecuteW",
                  Owner,
                  {Text(Operation), Text(File), Text(Parameters), Text(Directory)},
                  {ShowCmd}});
    Fake::ThrowIfFailing("ShellExecuteW");
    return 42;
}

void RestrictDllSearchToSystemFolder() {
    Fake::Record({"SetDefaultDllDirectories", nullptr, {}, {0x800}}); // LOAD_LIBRARY_SEARCH_SYSTEM32
}

void Sleep(unsigned Milliseconds) {
    Fake::Record({"Sleep", nullptr, {}, {Milliseconds}});
    Fake::ThrowIfFailing("Sleep");
}

} // namespace Winapi
