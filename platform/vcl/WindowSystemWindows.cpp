// Windows: a registered window class per kind of window (the form's class name, say); a window's
// messages go to its control first (painting, then WindowMessage), then to the system's default
// handling. Timers run on a message-only window; pictures are decoded by PictureDecoder.
#include "vcl/WindowSystem.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "vcl/Controls.h"
#include "vcl/PictureDecoder.h"

#include <windows.h>

namespace {

// The executable's own module, used for class registration, window creation and loading MAINICON
// from its resources.
HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

// A set high byte marks a system colour whose index is in the low byte, so 0x80000005 becomes
// GetSysColor(5); any other value is already a COLORREF and passes unchanged.
COLORREF ToColorRef(TColor Color) {
    if (Color & 0xFF000000u)
        return GetSysColor(static_cast<int>(Color & 0xFF));
    return static_cast<COLORREF>(Color);
}

// The caller owns the returned HFONT and must DeleteObject it after deselecting it; Height goes to
// GDI as is, so a negative value asks for a character height rather than a cell height.
HFONT NewFont(const TFont& Font) {
    return CreateFontA(Font.Height, 0, 0, 0, (Font.Style & fsBold) ? FW_BOLD : FW_NORMAL,
                       (Font.Style & fsItalic) != 0, (Font.Style & fsUnderline) != 0,
                       (Font.Style & fsStrikeOut) != 0, static_cast<BYTE>(Font.Charset),
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, Font.Name.c_str());
}

// A decoded picture: a top-down 32-bit device-independent bitmap.
struct TGdiBitmap : TGraphicHandle {
    HBITMAP Bitmap = nullptr;
    ~TGdiBitmap() override {
        if (Bitmap)
            DeleteObject(Bitmap);
    }
};

// Draws on a device context the caller owns (the one BeginPaint gives); every GDI object it makes
// is released before the method returns.
class TGdiCanvas : public TCanvas {
public:
    explicit TGdiCanvas(HDC Dc) : FDc(Dc) {}

    void FillRect(const TRect& R, TColor Color) override {
        RECT Rect{R.Left, R.Top, R.Right, R.Bottom};
        HBRUSH Brush = CreateSolidBrush(ToColorRef(Color));
        ::FillRect(FDc, &Rect, Brush);
        DeleteObject(Brush);
    }

    void TextRect(const TRect& R, const std::string& Text, const TFont& Font,
                  TTextAlign Align) override {
        RECT Rect{R.Left, R.Top, R.Right, R.Bottom};
        HFONT F = NewFont(Font);
        // The previous font is selected back before DeleteObject, because a font still selected
        // into a DC must not be deleted.
        HGDIOBJ Old = SelectObject(FDc, F);
        SetBkMode(FDc, TRANSPARENT);
        SetTextColor(FDc, ToColorRef(Font.Color));
        // DT_NOPREFIX shows '&' literally instead of as an underline marker; without
        // DT_SINGLELINE, CR LF starts a new line, as in MeasureText.
        UINT Format = DT_NOPREFIX | DT_EXPANDTABS |
                      (Align == TTextAlign::Right    ? DT_RIGHT
                       : Align == TTextAlign::Center ? DT_CENTER
                                                     : DT_LEFT);
        DrawTextA(FDc, Text.c_str(), static_cast<int>(Text.size()), &Rect, Format);
        SelectObject(FDc, Old);
        DeleteObject(F);
    }

    void Draw(int X, int Y, const TJPEGImage& Picture) override {
        auto& Handle = Picture.Handle();
        // The picture is decoded on its first paint only and cached in its handle; a failed decode
        // is cached as a null bitmap, so it is not retried on every paint.
        if (!Handle) {
            auto Bitmap = std::make_shared<TGdiBitmap>();
            Bitmap->Bitmap = static_cast<HBITMAP>(DecodePicture(Picture.Data()));
            Handle = Bitmap;
        }
        auto* Bitmap = static_cast<TGdiBitmap*>(Handle.get());
        if (!Bitmap->Bitmap)
            return; // undecodable: nothing is drawn
        HDC Memory = CreateCompatibleDC(FDc);
        HGDIOBJ Old = SelectObject(Memory, Bitmap->Bitmap);
        // Copies Picture.Width by Picture.Height pixels from the bitmap's top-left corner to X, Y.
        BitBlt(FDc, X, Y, Picture.Width(), Picture.Height(), Memory, 0, 0, SRCCOPY);
        SelectObject(Memory, Old);
        DeleteDC(Memory);
    }

private:
    HDC FDc;
};

LRESULT CALLBACK WindowProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    // NewWindow passes the control as the creation parameter; storing it in GWLP_USERDATA here
    // lets every later message find it, while any message arriving before this one finds zero and
    // gets only default handling.
    if (Msg == WM_NCCREATE) {
        auto* Create = reinterpret_cast<CREATESTRUCTA*>(LParam);
        SetWindowLongPtrA(Window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    // After DestroyWindow clears the slot this is null, so late messages go only to
    // DefWindowProcA.
    auto* Control = reinterpret_cast<TWinControl*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
    if (Control) {
        // No exception may cross back into the system: a failing paint or handler is dropped,
        // and a paint always ends, giving its device context back.
        if (Msg == WM_ERASEBKGND)
            return 1; // the paint below fills the whole client area
        if (Msg == WM_PAINT) {
            PAINTSTRUCT Paint;
            // BeginPaint validates the update region; without the EndPaint below, the device
            // context would not be given back.
            HDC Dc = BeginPaint(Window, &Paint);
            try {
                TGdiCanvas Canvas(Dc);
                Control->PaintWindow(Canvas);
            } catch (...) {
            }
            EndPaint(Window, &Paint);
            return 0;
        }
        try {
            std::intptr_t Result = 0;
            // True means the control handled the message and Result is its answer; false falls
            // through to the default handling.
            if (Control->WindowMessage(Msg, WParam, LParam, Result))
                return Result;
        } catch (...) {
            // A throwing handler still counts as handled: the message gets 0 and no default
            // handling.
            return 0;
        }
    }
    return DefWindowProcA(Window, Msg, WParam, LParam);
}

// Registration happens once per class name per process; the MainIcon flag of the first request for
// a name decides that class's icons, and later requests with another flag change nothing.
void RegisterClassOnce(const std::string& Name, bool MainIcon) {
    static std::set<std::string> Registered;
    if (Registered.count(Name))
        return;
    WNDCLASSEXA Class{};
    Class.cbSize = sizeof(Class);
    // A change of width or height repaints the whole client area.
    Class.style = CS_HREDRAW | CS_VREDRAW;
    Class.lpfnWndProc = WindowProc;
    Class.hInstance = Instance();
    Class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // The system convention for a class brush: a system colour index plus one.
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = Name.c_str();
    if (MainIcon) {
        Class.hIcon = LoadIconA(Instance(), "MAINICON");
        // The small icon is loaded at the system's small-icon size instead of being scaled down
        // from the large one.
        Class.hIconSm = static_cast<HICON>(LoadImageA(Instance(), "MAINICON", IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), 0));
    }
    // A class already registered by this process under that name counts as success and is
    // recorded.
    if (!RegisterClassExA(&Class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("cannot register the window class, error " +
                                 std::to_string(GetLastError()));
    Registered.insert(Name);
}

// Timers: one message-only window receives every WM_TIMER; the id picks the handler.
std::map<UINT_PTR, std::function<void()>>& Timers() {
    static std::map<UINT_PTR, std::function<void()>> Map;
    return Map;
}

LRESULT CALLBACK TimerProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (Msg == WM_TIMER) {
        // WParam carries the timer id; an id no longer in the map, such as a tick queued before
        // DisarmTimer, is ignored.
        auto It = Timers().find(WParam);
        if (It != Timers().end()) {
            std::function<void()> Tick = It->second; // the handler may disarm its timer
            try {
                Tick();
            } catch (...) {
            }
        }
        return 0;
    }
    return DefWindowProcA(Window, Msg, WParam, LParam);
}

// Made on the first ArmTimer or DisarmTimer; HWND_MESSAGE gives a message-only window that is
// never shown. If creation throws, the static stays null and the next call tries again.
HWND TimerWindow() {
    static HWND Window = nullptr;
    if (!Window) {
        WNDCLASSEXA Class{};
        Class.cbSize = sizeof(Class);
        Class.lpfnWndProc = TimerProc;
        Class.hInstance = Instance();
        Class.lpszClassName = "KorvanTimerWindow";
        RegisterClassExA(&Class);
        Window = CreateWindowExA(0, Class.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 Instance(), nullptr);
        if (!Window)
            throw std::runtime_error("cannot create the timer window, error " +
                                     std::to_string(GetLastError()));
    }
    return Window;
}

} // namespace

namespace WindowSystem {

Winapi::HWND NewWindow(const TCreateParams& Params, TWinControl* Control) {
    RegisterClassOnce(Params.WinClassName, Params.MainIcon);
    HWND Window = CreateWindowExA(
        Params.ExStyle, Params.WinClassName.c_str(), Params.Caption.c_str(),
        Params.Style & ~WindowStyle::Visible, Params.X, Params.Y, Params.Width, Params.Height,
        static_cast<HWND>(Params.WndParent), nullptr, Instance(), Control);
    if (!Window)
        throw std::runtime_error("cannot create a window, error " + std::to_string(GetLastError()));
    return Window;
}

void DestroyWindow(Winapi::HWND Window) {
    // The control is going: its window must not call back into it any more.
    SetWindowLongPtrA(static_cast<HWND>(Window), GWLP_USERDATA, 0);
    ::DestroyWindow(static_cast<HWND>(Window));
}

void SetBounds(Winapi::HWND Window, int X, int Y, int Width, int Height) {
    // Moves and sizes without changing the stacking order or the active window.
    SetWindowPos(static_cast<HWND>(Window), nullptr, X, Y, Width, Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetVisible(Winapi::HWND Window, bool Visible) {
    ::ShowWindow(static_cast<HWND>(Window), Visible ? SW_SHOW : SW_HIDE);
}

void ShowNoActivate(Winapi::HWND Window) {
    ::ShowWindow(static_cast<HWND>(Window), SW_SHOWNA);
}

void Invalidate(Winapi::HWND Window) {
    // FALSE skips the background erase, which WindowProc suppresses for controls anyway.
    InvalidateRect(static_cast<HWND>(Window), nullptr, FALSE);
}

TSize WindowSizeForClient(const TCreateParams& Params, int ClientWidth, int ClientHeight) {
    RECT Rect{0, 0, ClientWidth, ClientHeight};
    // FALSE means no menu bar; the client rectangle at 0,0 grows outward, so right minus left and
    // bottom minus top give the outer size.
    AdjustWindowRectEx(&Rect, Params.Style, FALSE, Params.ExStyle);
    return {Rect.right - Rect.left, Rect.bottom - Rect.top};
}

TSize ScreenSize() {
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

TSize MeasureText(const TFont& Font, const std::string& Text) {
    HDC Dc = GetDC(nullptr);
    HFONT F = NewFont(Font);
    HGDIOBJ Old = SelectObject(Dc, F);
    RECT Rect{0, 0, 0, 0};
    // Empty text is measured as one space, so the height is still one line while the width
    // reported below is 0. With DT_CALCRECT and no word breaking, the right edge grows to the
    // widest line and the bottom to the total of all lines.
    DrawTextA(Dc, Text.empty() ? " " : Text.c_str(),
              Text.empty() ? 1 : static_cast<int>(Text.size()), &Rect,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(Dc, Old);
    DeleteObject(F);
    ReleaseDC(nullptr, Dc);
    return {Text.empty() ? 0 : Rect.right - Rect.left, Rect.bottom - Rect.top};
}

std::uintptr_t ArmTimer(unsigned Interval, std::function<void()> OnTick) {
    static UINT_PTR Next = 1;
    // Ids start at 1 and are never reused. The handler is stored only after SetTimer succeeds, so
    // a refused timer leaves nothing behind.
    UINT_PTR Id = Next++;
    if (!SetTimer(TimerWindow(), Id, Interval, nullptr))
        throw std::runtime_error("cannot start a timer, error " + std::to_string(GetLastError()));
    Timers()[Id] = std::move(OnTick);
    return Id;
}

void DisarmTimer(std::uintptr_t Id) {
    // KillTimer on an unknown id fails without effect, and the erase is then a no-op too.
    KillTimer(TimerWindow(), Id);
    Timers().erase(Id);
}

void RunMessageLoop() {
    MSG Msg;
    // GetMessageA returns 0 for WM_QUIT and -1 on failure; either one ends the loop.
    while (GetMessageA(&Msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&Msg);
        DispatchMessageA(&Msg);
    }
}

void ProcessMessages() {
    MSG Msg;
    while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        if (Msg.message == WM_QUIT) {
            // Posting the quit again leaves it queued for RunMessageLoop, so a nested
            // ProcessMessages does not swallow it.
            PostQuitMessage(static_cast<int>(Msg.wParam)); // leave it for the loop
            break;
        }
        TranslateMessage(&Msg);
        DispatchMessageA(&Msg);
    }
}

void PostQuit() {
    PostQuitMessage(0);
}

} // namespace WindowSystem
