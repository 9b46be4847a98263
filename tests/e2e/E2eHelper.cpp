// Helper of the end-to-end run, inside the same Wine session as the launcher.
//   e2e-helper box yes|no OUTFILE [HOLDFILE]  waits for the offer's message box, writes to OUTFILE
//       whether the splash was visible at that moment and the box's text (in the code page, and
//       as UTF-8 in hex read back with GetWindowTextW), its text's place on screen, the styles
//       of the box and of its text, and which of the text's characters the box's font cannot
//       draw; waits for HOLDFILE to exist when given (a screenshot is taken meanwhile), then
//       presses Yes or No.
//   e2e-helper splash OUTFILE                 writes OUTFILE.ready once it runs (so the launcher
//       can be started after it), waits until the splash is visible, writes OUTFILE.
//   e2e-helper windows OUTFILE                waits for the offer's box and writes its owner and
//       whether the splash is disabled meanwhile, presses No, then waits for the splash and
//       writes its real style, extended style and owner, and the component's window.
//   e2e-helper status OUTFILE                 writes OUTFILE.ready, then reads the splash's status
//       line from the screen until the splash goes, and writes when (Unix time in ms) each
//       caption was first seen and when the splash closed.
//   e2e-helper pixels CLASS white|JPEG OUTFILE  writes OUTFILE.ready, waits until a visible window
//       of CLASS shows, from its client area's top-left corner on screen, all white (300 x 100)
//       or the picture of the JPEG file, and writes the Unix time in ms when it first did.
// Each mode gives up after 60 s with exit status 1. The offer's box is the one captioned
// KORVAN_E2E_CAPTION (the form's CNU_SoftwareName, which the scripts read from the maker's form).
#include <windows.h>

#include <wincodec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The caption of the offer's box: the product's name as the form under test has it (any
// characters: a form may now hold any).
std::wstring OfferCaption() {
    wchar_t Caption[512] = {};
    DWORD N = GetEnvironmentVariableW(L"KORVAN_E2E_CAPTION", Caption, 512);
    return N > 0 && N < 512 ? std::wstring(Caption, N) : std::wstring(L"korvan");
}

HWND FindOfferBox() {
    return FindWindowW(L"#32770", OfferCaption().c_str());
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

// Milliseconds since 1970 on the host's clock (the one the scripts' `date +%s%N` reads).
long long UnixMs() {
    FILETIME Now;
    GetSystemTimeAsFileTime(&Now);
    ULARGE_INTEGER T{{Now.dwLowDateTime, Now.dwHighDateTime}};
    return static_cast<long long>(T.QuadPart / 10000 - 11644473600000LL);
}

std::string ClassOf(HWND Window) {
    char Name[128] = {};
    if (Window)
        GetClassNameA(Window, Name, sizeof Name);
    return Window ? Name : "-";
}

std::string Hex(LONG_PTR Value) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "0x%08lx", static_cast<unsigned long>(Value));
    return Text;
}

std::string Line(const char* Key, const std::string& Value) {
    return std::string(Key) + "=" + Value + "\r\n";
}

std::string Line(const char* Key, bool Value) {
    return Line(Key, std::string(Value ? "1" : "0"));
}

// The box of the offer, then the splash: their real windows as the launcher made them.
int WaitWindows(const char* Out) {
    std::string Record;
    HWND Box = nullptr;
    for (int I = 0; I < 6000 && !Box; ++I, Sleep(10)) {
        Box = FindOfferBox();
        if (Box && !IsWindowVisible(Box))
            Box = nullptr;
    }
    if (!Box)
        return 1;
    HWND Splash = FindWindowA("TForm1", nullptr);
    HWND Owner = GetWindow(Box, GW_OWNER);
    Record += Line("box_owner_class", ClassOf(Owner));
    Record += Line("box_owner_is_splash", Owner && Owner == Splash);
    Record += Line("splash_enabled_during_box", Splash && IsWindowEnabled(Splash));
    Record += Line("splash_visible_during_box", Splash && IsWindowVisible(Splash));
    PostMessageA(Box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(Box, IDNO)));
    for (int I = 0; I < 6000 && !SplashVisible(); ++I)
        Sleep(10);
    Splash = FindWindowA("TForm1", nullptr);
    if (!Splash || !IsWindowVisible(Splash))
        return 1;
    Record += Line("splash_style", Hex(GetWindowLongPtrA(Splash, GWL_STYLE)));
    Record += Line("splash_exstyle", Hex(GetWindowLongPtrA(Splash, GWL_EXSTYLE)));
    Record += Line("splash_enabled", IsWindowEnabled(Splash) != 0);
    HWND App = GetWindow(Splash, GW_OWNER);
    Record += Line("splash_owner_class", ClassOf(App));
    Record += Line("app_visible", App && IsWindowVisible(App));
    Record += Line("app_owner_class", ClassOf(App ? GetWindow(App, GW_OWNER) : nullptr));
    Record += Line("app_exstyle", Hex(App ? GetWindowLongPtrA(App, GWL_EXSTYLE) : 0));
    HWND Component = FindWindowExA(Splash, nullptr, "KorvanWindow", nullptr);
    Record += Line("component_found", Component != nullptr);
    Record += Line("component_parent_is_splash", Component && GetParent(Component) == Splash);
    Record += Line("component_style", Hex(Component ? GetWindowLongPtrA(Component, GWL_STYLE) : 0));
    Record += Line("component_visible", Component && IsWindowVisible(Component));
    WriteText(Out, Record);
    return 0;
}

// A 32-bit top-down copy of a screen rectangle, or of a memory rendering.
struct TPixels {
    int Width = 0;
    int Height = 0;
    std::vector<DWORD> Bits; // 0x00RRGGBB
    DWORD At(int X, int Y) const { return Bits[static_cast<size_t>(Y) * Width + X]; }
};

HBITMAP NewDib(HDC Dc, int Width, int Height, void** Bits) {
    BITMAPINFO Info{};
    Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
    Info.bmiHeader.biWidth = Width;
    Info.bmiHeader.biHeight = -Height;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(Dc, &Info, DIB_RGB_COLORS, Bits, nullptr, 0);
}

// Copies Width x Height pixels from (X, Y) of Source (the screen when null), or draws into a
// white bitmap with Draw when given.
template <typename F> TPixels Capture(int X, int Y, int Width, int Height, F Draw) {
    TPixels P;
    P.Width = Width;
    P.Height = Height;
    HDC Screen = GetDC(nullptr);
    HDC Memory = CreateCompatibleDC(Screen);
    void* Bits = nullptr;
    HBITMAP Dib = NewDib(Screen, Width, Height, &Bits);
    HGDIOBJ Old = SelectObject(Memory, Dib);
    Draw(Memory, Screen, X, Y);
    GdiFlush();
    P.Bits.assign(static_cast<DWORD*>(Bits), static_cast<DWORD*>(Bits) + Width * Height);
    SelectObject(Memory, Old);
    DeleteObject(Dib);
    DeleteDC(Memory);
    ReleaseDC(nullptr, Screen);
    return P;
}

TPixels FromScreen(int X, int Y, int Width, int Height) {
    return Capture(X, Y, Width, Height, [&](HDC Memory, HDC Screen, int SX, int SY) {
        BitBlt(Memory, 0, 0, Width, Height, Screen, SX, SY, SRCCOPY);
    });
}

// The status band of the splash (client x 100 to 300, y 80 to 100) as the launcher paints it
// with Text: grey MS Sans Serif 8 pt on white, right-aligned at x = 295, from y = 84.
TPixels StatusBand(const char* Text) {
    return Capture(0, 0, 200, 20, [&](HDC Memory, HDC, int, int) {
        RECT All{0, 0, 200, 20};
        HBRUSH White = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(Memory, &All, White);
        DeleteObject(White);
        HFONT Font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
        HGDIOBJ Old = SelectObject(Memory, Font);
        SetBkMode(Memory, TRANSPARENT);
        SetTextColor(Memory, RGB(128, 128, 128));
        // The label sizes itself to its text, keeping its right edge: its height is the font's,
        // which depends on the fonts the system has (a taller one is not cut at 13 pixels).
        RECT Size{0, 0, 0, 0};
        DrawTextA(Memory, Text, -1, &Size, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
        RECT Rect{195 - (Size.right - Size.left), 4, 195, 4 + (Size.bottom - Size.top)};
        DrawTextA(Memory, Text, -1, &Rect, DT_RIGHT | DT_NOPREFIX | DT_EXPANDTABS);
        SelectObject(Memory, Old);
        DeleteObject(Font);
    });
}

bool Ink(DWORD Pixel) {
    return ((Pixel >> 16) & 0xFF) < 224 || ((Pixel >> 8) & 0xFF) < 224 || (Pixel & 0xFF) < 224;
}

// Pixels where one has ink and the other none.
int Mismatches(const TPixels& A, const TPixels& B) {
    int N = 0;
    for (int Y = 0; Y < A.Height; ++Y)
        for (int X = 0; X < A.Width; ++X)
            N += Ink(A.At(X, Y)) != Ink(B.At(X, Y));
    return N;
}

bool ClientOnScreen(HWND Window, POINT& Origin) {
    Origin = {0, 0};
    return Window && IsWindowVisible(Window) && ClientToScreen(Window, &Origin);
}

int WatchStatus(const char* Out) {
    WriteText((std::string(Out) + ".ready").c_str(), "ready\r\n");
    const char* const Captions[] = {"Preparing system ...", "Starting Korvan ..."};
    const TPixels Want[] = {StatusBand(Captions[0]), StatusBand(Captions[1])};
    long long Seen[2] = {0, 0};
    long long Shown = 0;
    for (int I = 0; I < 6000; ++I, Sleep(5)) {
        HWND Splash = FindWindowA("TForm1", nullptr);
        POINT Origin;
        if (!ClientOnScreen(Splash, Origin)) {
            if (!Shown)
                continue;
            std::string Record = Line("closed_ms", std::to_string(UnixMs()));
            for (int C = 0; C < 2; ++C)
                Record += Line(C ? "starting_ms" : "preparing_ms", std::to_string(Seen[C]));
            WriteText(Out, Record);
            return 0;
        }
        if (!Shown)
            Shown = UnixMs();
        TPixels Band = FromScreen(Origin.x + 100, Origin.y + 80, 200, 20);
        for (int C = 0; C < 2; ++C)
            if (!Seen[C] && Mismatches(Band, Want[C]) <= 4)
                Seen[C] = UnixMs();
    }
    return 1;
}

// The JPEG's pixels, decoded with the system's codecs (0x00RRGGBB, top-down).
bool DecodeJpeg(const char* Path, TPixels& P) {
    std::wstring Wide(Path, Path + std::strlen(Path));
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* Factory = nullptr;
    IWICBitmapDecoder* Decoder = nullptr;
    IWICBitmapFrameDecode* Frame = nullptr;
    IWICBitmapSource* Converted = nullptr;
    UINT Width = 0, Height = 0;
    bool Ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IWICImagingFactory,
                                         reinterpret_cast<void**>(&Factory))) &&
              SUCCEEDED(Factory->CreateDecoderFromFilename(Wide.c_str(), nullptr, GENERIC_READ,
                                                           WICDecodeMetadataCacheOnDemand,
                                                           &Decoder)) &&
              SUCCEEDED(Decoder->GetFrame(0, &Frame)) &&
              SUCCEEDED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGR, Frame, &Converted)) &&
              SUCCEEDED(Converted->GetSize(&Width, &Height));
    if (Ok) {
        P.Width = static_cast<int>(Width);
        P.Height = static_cast<int>(Height);
        P.Bits.resize(static_cast<size_t>(Width) * Height);
        Ok = SUCCEEDED(Converted->CopyPixels(nullptr, Width * 4, Width * 4 * Height,
                                             reinterpret_cast<BYTE*>(P.Bits.data())));
    }
    for (IUnknown* U : {static_cast<IUnknown*>(Converted), static_cast<IUnknown*>(Frame),
                        static_cast<IUnknown*>(Decoder), static_cast<IUnknown*>(Factory)})
        if (U)
            U->Release();
    return Ok;
}

// At least 98 % of the pixels within 40 per channel of the wanted ones.
bool Shows(const TPixels& Screen, const TPixels& Want) {
    int Close = 0;
    for (size_t I = 0; I < Want.Bits.size(); ++I) {
        DWORD A = Screen.Bits[I] & 0xFFFFFF, B = Want.Bits[I] & 0xFFFFFF;
        bool Near = true;
        for (int Shift = 0; Shift < 24; Shift += 8)
            Near = Near && std::abs(int((A >> Shift) & 0xFF) - int((B >> Shift) & 0xFF)) <= 40;
        Close += Near;
    }
    return Close * 50 >= static_cast<int>(Want.Bits.size()) * 49;
}

int WaitPixels(const char* Class, const char* Reference, const char* Out) {
    WriteText((std::string(Out) + ".ready").c_str(), "ready\r\n");
    TPixels Want;
    if (!std::strcmp(Reference, "white")) {
        Want.Width = 300;
        Want.Height = 100;
        Want.Bits.assign(300 * 100, 0xFFFFFF);
    } else if (!DecodeJpeg(Reference, Want)) {
        std::fprintf(stderr, "e2e-helper: cannot decode %s\n", Reference);
        return 2;
    }
    for (int I = 0; I < 12000; ++I, Sleep(5)) {
        POINT Origin;
        if (!ClientOnScreen(FindWindowA(Class, nullptr), Origin))
            continue;
        if (Shows(FromScreen(Origin.x, Origin.y, Want.Width, Want.Height), Want)) {
            WriteText(Out, std::to_string(UnixMs()) + "\r\n");
            return 0;
        }
    }
    return 1;
}

std::string Utf8(const std::wstring& Text) {
    std::string Out(Text.size() * 3 + 1, '\0');
    int N = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), &Out[0],
                                static_cast<int>(Out.size()), nullptr, nullptr);
    Out.resize(N > 0 ? N : 0);
    return Out;
}

std::string HexOf(const std::string& Bytes) {
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    for (unsigned char C : Bytes) {
        Out += Digits[C >> 4];
        Out += Digits[C & 15];
    }
    return Out;
}

// Text (one character, one or two UTF-16 units) drawn black on white with Font into a bitmap
// made for Dc: what the box would paint for it, with the font links the system applies.
TPixels DrawnAlone(HDC Dc, HFONT Font, const wchar_t* Text, int Units) {
    TPixels P;
    P.Width = 96;
    P.Height = 64;
    HDC Memory = CreateCompatibleDC(Dc);
    void* Bits = nullptr;
    HBITMAP Dib = NewDib(Dc, P.Width, P.Height, &Bits);
    HGDIOBJ OldBitmap = SelectObject(Memory, Dib);
    RECT All{0, 0, P.Width, P.Height};
    FillRect(Memory, &All, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ OldFont = SelectObject(Memory, Font);
    SetBkMode(Memory, TRANSPARENT);
    SetTextColor(Memory, RGB(0, 0, 0));
    TextOutW(Memory, 16, 16, Text, Units);
    GdiFlush();
    P.Bits.assign(static_cast<DWORD*>(Bits), static_cast<DWORD*>(Bits) + P.Width * P.Height);
    SelectObject(Memory, OldFont);
    SelectObject(Memory, OldBitmap);
    DeleteObject(Dib);
    DeleteDC(Memory);
    return P;
}

bool Blank(const TPixels& P) {
    for (DWORD Pixel : P.Bits)
        if (Ink(Pixel))
            return false;
    return true;
}

// The characters of Text (U+XXXX, space-separated) that the static's own font, in the box's
// DC, draws as nothing or as it draws a character no font has (U+0378, unassigned; beyond the
// basic plane U+10FFFF, a non-character, so that a pair drawn as two empty squares is caught
// too): the box shows them as empty squares or not at all. Spaces and controls are not looked
// at.
std::string Undrawable(HWND Static, HFONT Font, const std::wstring& Text, int& Checked) {
    HDC Dc = GetDC(Static);
    const wchar_t NoGlyph[] = {0x0378}, NoPairGlyph[] = {0xDBFF, 0xDFFF};
    const TPixels Missing[] = {DrawnAlone(Dc, Font, NoGlyph, 1), DrawnAlone(Dc, Font, NoPairGlyph, 2)};
    std::string Out;
    Checked = 0;
    for (size_t I = 0; I < Text.size();) {
        int Units = IS_HIGH_SURROGATE(Text[I]) && I + 1 < Text.size() ? 2 : 1;
        unsigned Code = Units == 2 ? 0x10000 + ((Text[I] - 0xD800) << 10) + (Text[I + 1] - 0xDC00)
                                   : Text[I];
        if (Code > 0x20 && Code != 0xA0) {
            ++Checked;
            TPixels Drawn = DrawnAlone(Dc, Font, &Text[I], Units);
            if (Blank(Drawn) || Mismatches(Drawn, Missing[Units - 1]) == 0) {
                char Name[16];
                std::snprintf(Name, sizeof Name, "%sU+%04X", Out.empty() ? "" : " ", Code);
                Out += Name;
            }
        }
        I += Units;
    }
    ReleaseDC(Static, Dc);
    return Out;
}

// The font of the box's text (WM_GETFONT of its static) as a font of this process: a font
// handle is valid only in the process that made it, so the box's is read for its description
// where it can be, else made as the system's message box makes its own, from the system's
// message font. The caller deletes it.
HFONT BoxFont(HWND Static, std::string& Face) {
    LOGFONTW Font{};
    HGDIOBJ Own = reinterpret_cast<HGDIOBJ>(SendMessageW(Static, WM_GETFONT, 0, 0));
    if (!Own || GetObjectW(Own, sizeof Font, &Font) != sizeof Font) {
        NONCLIENTMETRICSW Metrics{};
        Metrics.cbSize = sizeof Metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof Metrics, &Metrics, 0);
        Font = Metrics.lfMessageFont;
    }
    Face = Utf8(Font.lfFaceName);
    return CreateFontIndirectW(&Font);
}

int WaitBox(bool Yes, const char* Out, const char* Hold) {
    for (int I = 0; I < 6000; ++I, Sleep(10)) {
        HWND Box = FindOfferBox();
        if (!Box || !IsWindowVisible(Box))
            continue;
        bool Splash = SplashVisible();
        char Text[512] = {};
        wchar_t Wide[1024] = {};
        HWND Static = GetDlgItem(Box, 0xFFFF);
        std::string Record = "box\r\n";
        if (Static) {
            GetWindowTextA(Static, Text, sizeof Text);
            GetWindowTextW(Static, Wide, 1024);
            RECT R{};
            GetWindowRect(Static, &R);
            int Checked = 0;
            std::string Face;
            HFONT Font = BoxFont(Static, Face);
            std::string Missing = Undrawable(Static, Font, Wide, Checked);
            DeleteObject(Font);
            Record += Line("text_utf8", HexOf(Utf8(Wide)));
            Record += Line("text_rect", std::to_string(R.left) + "," + std::to_string(R.top) + "," +
                                            std::to_string(R.right) + "," + std::to_string(R.bottom));
            Record += Line("static_style", Hex(GetWindowLongPtrW(Static, GWL_STYLE)));
            Record += Line("static_exstyle", Hex(GetWindowLongPtrW(Static, GWL_EXSTYLE)));
            Record += Line("font", Face);
            Record += Line("glyphs_checked", std::to_string(Checked));
            Record += Line("glyphs_missing", Missing);
        }
        Record += Line("box_exstyle", Hex(GetWindowLongPtrW(Box, GWL_EXSTYLE)));
        bool HasYes = GetDlgItem(Box, IDYES) != nullptr;
        Record += std::string("splash_visible=") + (Splash ? "1" : "0") +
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

} // namespace

int main(int Argc, char** Argv) {
    if (Argc >= 4 && !std::strcmp(Argv[1], "box"))
        return WaitBox(!std::strcmp(Argv[2], "yes"), Argv[3], Argc >= 5 ? Argv[4] : nullptr);
    if (Argc >= 3 && !std::strcmp(Argv[1], "splash"))
        return WaitSplash(Argv[2]);
    if (Argc >= 3 && !std::strcmp(Argv[1], "windows"))
        return WaitWindows(Argv[2]);
    if (Argc >= 3 && !std::strcmp(Argv[1], "status"))
        return WatchStatus(Argv[2]);
    if (Argc >= 5 && !std::strcmp(Argv[1], "pixels"))
        return WaitPixels(Argv[2], Argv[3], Argv[4]);
    std::fprintf(stderr, "usage: e2e-helper box yes|no OUTFILE [HOLDFILE] | splash OUTFILE | "
                         "windows OUTFILE | status OUTFILE | pixels CLASS white|JPEG OUTFILE\n");
    return 2;
}
