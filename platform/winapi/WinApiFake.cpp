// Native build: the Win32 calls are recorded into the fake log; nothing reaches a screen or shell.
#include "winapi/WinApi.h"

#include "winapi/DllSearch.h"

#include "winapi/FakeLog.h"

namespace Winapi {

namespace {

// A null argument is logged as NullText, so a test can tell a null parameter from an empty string.
std::string Text(const char* S) {
    return S ? std::string(S) : std::string(Fake::NullText);
}


} // namespace

bool ShowWindow(HWND Window, int CmdShow) {
    // Recorded before the failure check, so a call scripted to fail still appears in the log.
    Fake::Record({"ShowWindow", Window, {}, {CmdShow}});
    Fake::ThrowIfFailing("ShowWindow");
    return true;
}

int MessageBoxA(HWND Owner, const char* Text_, const char* Caption, unsigned Type) {
    Fake::Record(
        {"MessageBoxA", Owner, {Text(Text_), Text(Caption)}, {static_cast<long long>(Type)}});
    Fake::ThrowIfFailing("MessageBoxA");
    // Returns whatever SetMessageBoxAnswer last set, IDOK after Reset.
    return Fake::MessageBoxAnswer();
}

std::intptr_t ShellExecuteA(HWND Owner, const char* Operation, const char* File,
                            const char* Parameters, const char* Directory, int ShowCmd) {
    Fake::Record({"ShellExecuteA",
                  Owner,
                  {Text(Operation), Text(File), Text(Parameters), Text(Directory)},
                  {ShowCmd}});
    Fake::ThrowIfFailing("ShellExecuteA");
    // 42 is greater than 32, so callers treat every faked shell launch as a success.
    return 42;
}

// The wide calls are logged with their UTF-8 texts, as the component hands them over.
int MessageBoxUtf8(HWND Owner, const char* Text_, const char* Caption, unsigned Type) {
    // Logged under "MessageBoxW" while its Texts stay UTF-8; nothing is converted here.
    Fake::Record(
        {"MessageBoxW", Owner, {Text(Text_), Text(Caption)}, {static_cast<long long>(Type)}});
    Fake::ThrowIfFailing("MessageBoxW");
    return Fake::MessageBoxAnswer();
}

std::intptr_t ShellExecuteUtf8(HWND Owner, const char* Operation, const char* File,
                               const char* Parameters, const char* Directory, int ShowCmd) {
    // Logged under "ShellExecuteW", again with the UTF-8 texts unconverted, and answered with the
    // same success code 42.
    Fake::Record({"ShellExecuteW",
                  Owner,
                  {Text(Operation), Text(File), Text(Parameters), Text(Directory)},
                  {ShowCmd}});
    Fake::ThrowIfFailing("ShellExecuteW");
    return 42;
}

void RestrictDllSearchToSystemFolder() {
    // Recorded without a failure check, so FailOn cannot make this call throw; 0x800 is the flag
    // value the Windows build passes.
    Fake::Record({"SetDefaultDllDirectories", nullptr, {}, {0x800}}); // LOAD_LIBRARY_SEARCH_SYSTEM32
}

void Sleep(unsigned Milliseconds) {
    // The duration is only logged; nothing waits, so tests that sleep run at full speed.
    Fake::Record({"Sleep", nullptr, {}, {Milliseconds}});
    Fake::ThrowIfFailing("Sleep");
}

} // namespace Winapi
