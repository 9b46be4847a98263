// Helper of the end-to-end run, inside the same Wine session as the launcher.
//   e2e-helper box yes|no OUTFILE [HOLDFILE]  waits for the "korvan" message box, writes to OUTFILE
//       whether the splash was visible at that moment and the box's text, waits for HOLDFILE to
//       exist when given (a screenshot is taken meanwhile), then presses Yes or No.
//   e2e-helper splash OUTFILE                 writes OUTFILE.ready once it runs (so the launcher
//       can be started after it), waits until the splash is visible, writes OUTFILE.
// Each mode gives up after 60 s with exit status 1.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool SplashVisible() {
    HWND Splash = FindWindowA("TForm1", nullptr);
    return Splash && IsWindowVisible(Splash);
}

bool Exists(const char* Path) {
    return GetFileAttributesA(Path) != INVALID_FILE_ATTRIBUTES;
}

void WriteText(const char* Path, const std::string& Text) {
    std::string Temp = std::string(Path) + ".part";
    if (FILE* F = std::fopen(Temp.c_str(), "wb")) {
        std::fwrite(Text.data(), 1, Text.size(), F);
        std::fclose(F);
        MoveFileExA(Temp.c_str(), Path, MOVEFILE_REPLACE_EXISTING);
    }
}

int WaitBox(bool Yes, const char* Out, const char* Hold) {
    for (int I = 0; I < 6000; ++I, Sleep(10)) {
        HWND Box = FindWindowA("#32770", "korvan");
        if (!Box || !IsWindowVisible(Box))
            continue;
        bool Splash = SplashVisible();
        char Text[512] = {};
        HWND Static = GetDlgItem(Box, 0xFFFF);
        if (Static)
            GetWindowTextA(Static, Text, sizeof Text);
        bool HasYes = GetDlgItem(Box, IDYES) != nullptr;
        std::string Record = std::string("box\r\nsplash_visible=") + (Splash ? "1" : "0") +
                             "\r\nyes_button=" + (HasYes ? "1" : "0") + "\r\ntext=" + Text + "\r\n";
        WriteText(Out, Record);
        if (Hold)
            for (int J = 0; J < 6000 && !Exists(Hold); ++J)
                Sleep(10);
        Sleep(100);
        int Button = Yes ? IDYES : IDNO;
        if (!HasYes)
            Button = IDOK;
        PostMessageA(Box, WM_COMMAND, MAKEWPARAM(Button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(Box, Button)));
        return 0;
    }
    return 1;
}

int WaitSplash(const char* Out) {
    WriteText((std::string(Out) + ".ready").c_str(), "ready\r\n");
    for (int I = 0; I < 6000; ++I, Sleep(10))
        if (SplashVisible()) {
            WriteText(Out, "splash\r\n");
            return 0;
        }
    return 1;
}

} // namespace

int main(int Argc, char** Argv) {
    if (Argc >= 4 && !std::strcmp(Argv[1], "box"))
        return WaitBox(!std::strcmp(Argv[2], "yes"), Argv[3], Argc >= 5 ? Argv[4] : nullptr);
    if (Argc >= 3 && !std::strcmp(Argv[1], "splash"))
        return WaitSplash(Argv[2]);
    std::fprintf(stderr, "usage: e2e-helper box yes|no OUTFILE [HOLDFILE] | splash OUTFILE\n");
    return 2;
}
