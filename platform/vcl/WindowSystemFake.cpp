// Native build: windows are numbers, and the message loop is a script. Each event is recorded
// into the fake log so tests can see which windows were made, in which order, under which
// parent, when they were painted and what with, and when timers ran.
#include "vcl/WindowSystem.h"

#include <cstdint>
#include <map>
#include <stdexcept>

#include "vcl/Controls.h"
#include "winapi/FakeLog.h"

namespace WindowSystem {

namespace {

long long AsNumber(Winapi::HWND Window) {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(Window));
}

struct TFakeWindow {
    TWinControl* Control = nullptr;
    Winapi::HWND Parent = nullptr;
    bool Child = false;
    bool Visible = false;
    bool Invalid = false;
};

struct TFakeTimer {
    unsigned Interval = 0;
    std::function<void()> OnTick;
};

struct TState {
    std::map<Winapi::HWND, TFakeWindow> Windows;
    std::map<std::uintptr_t, TFakeTimer> Timers;
    std::uintptr_t NextTimer = 1;
    bool Quit = false;
};

TState& State() {
    static TState S;
    return S;
}

bool Showing(Winapi::HWND Window) {
    for (;;) {
        auto It = State().Windows.find(Window);
        if (It == State().Windows.end() || !It->second.Visible)
            return false;
        if (!It->second.Child)
            return true;
        Window = It->second.Parent;
    }
}

class TFakeCanvas : public TCanvas {
public:
    explicit TFakeCanvas(Winapi::HWND Window) : FWindow(Window) {}
    void FillRect(const TRect& R, TColor Color) override {
        Winapi::Fake::Record({"FillRect", FWindow, {}, {R.Left, R.Top, R.Right, R.Bottom, Color}});
    }
    void TextRect(const TRect& R, const std::string& Text, const TFont& Font,
                  TTextAlign Align) override {
        Winapi::Fake::Record({"TextRect",
                              FWindow,
                              {Text, Font.Name},
                              {R.Left, R.Top, R.Right, R.Bottom, static_cast<long long>(Align),
                               Font.Color, Font.Height}});
    }
    void Draw(int X, int Y, const TJPEGImage& Picture) override {
        Winapi::Fake::Record({"Draw", FWindow, {}, {X, Y, Picture.Width(), Picture.Height()}});
    }

private:
    Winapi::HWND FWindow;
};

// Paints one window that is on screen and waits for painting; false when there is none.
bool PaintOne() {
    for (auto& [Window, W] : State().Windows)
        if (W.Invalid && Showing(Window)) {
            W.Invalid = false;
            Winapi::Fake::Record({"Paint", Window, {}, {}});
            if (W.Control) {
                TFakeCanvas Canvas(Window);
                W.Control->PaintWindow(Canvas);
            }
            return true;
        }
    return false;
}

// MS Sans Serif 8 pt advance widths for the characters the launcher shows; others count 6.
int CharWidth(char C) {
    switch (C) {
    case ' ':
    case '.':
    case 'r':
    case 't':
    case 'f':
        return 3;
    case 'i':
    case 'l':
    case 'j':
        return 2;
    case 's':
    case 'y':
    case 'v':
    case 'k':
    case 'c':
    case 'z':
    case 'x':
        return 5;
    case 'm':
    case 'w':
        return 8;
    case 'P':
    case 'S':
    case 'K':
        return 7;
    default:
        return 6;
    }
}

} // namespace

Winapi::HWND NewWindow(const TCreateParams& Params, TWinControl* Control) {
    // Handles keep counting across log resets, so a live window never shares a number.
    static std::uintptr_t Next = 0x100;
    Winapi::Fake::ThrowIfFailing("CreateWindow");
    auto* Window = reinterpret_cast<Winapi::HWND>(Next);
    Next += 4;
    Winapi::Fake::Record({"CreateWindow",
                          Window,
                          {Params.Caption},
                          {AsNumber(Params.WndParent), Params.Style, Params.X, Params.Y,
                           Params.Width, Params.Height, Params.ExStyle}});
    TFakeWindow& W = State().Windows[Window];
    W.Control = Control;
    W.Parent = Params.WndParent;
    W.Child = (Params.Style & WindowStyle::Child) != 0;
    return Window;
}

void DestroyWindow(Winapi::HWND Window) {
    Winapi::Fake::Record({"DestroyWindow", Window, {}, {}});
    State().Windows.erase(Window);
}

void SetBounds(Winapi::HWND Window, int X, int Y, int Width, int Height) {
    Winapi::Fake::Record({"SetBounds", Window, {}, {X, Y, Width, Height}});
}

void SetVisible(Winapi::HWND Window, bool Visible) {
    Winapi::Fake::Record({"SetVisible", Window, {}, {Visible ? 1 : 0}});
    auto It = State().Windows.find(Window);
    if (It != State().Windows.end()) {
        It->second.Visible = Visible;
        It->second.Invalid = Visible;
    }
}

void ShowNoActivate(Winapi::HWND Window) {
    Winapi::Fake::Record({"ShowNoActivate", Window, {}, {}});
    auto It = State().Windows.find(Window);
    if (It != State().Windows.end())
        It->second.Visible = true;
}

void Invalidate(Winapi::HWND Window) {
    auto It = State().Windows.find(Window);
    if (It != State().Windows.end())
        It->second.Invalid = true;
}

TSize WindowSizeForClient(const TCreateParams& Params, int ClientWidth, int ClientHeight) {
    // A made-up but fixed frame: 3 pixels each side, a 16-pixel small caption or 19-pixel one.
    if (!(Params.Style & WindowStyle::Caption))
        return {ClientWidth, ClientHeight};
    int CaptionHeight = (Params.ExStyle & WindowStyle::ExToolWindow) ? 16 : 19;
    return {ClientWidth + 6, ClientHeight + 6 + CaptionHeight};
}

TSize ScreenSize() {
    return {1024, 768};
}

TSize MeasureText(const TFont& Font, const std::string& Text) {
    int LineHeight = (Font.Height < 0 ? -Font.Height : Font.Height) + 2;
    TSize Size{0, LineHeight};
    int Line = 0;
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') {
            ++I;
            Size.Height += LineHeight;
            Line = 0;
            continue;
        }
        Line += CharWidth(Text[I]);
        if (Line > Size.Width)
            Size.Width = Line;
    }
    return Size;
}

std::uintptr_t ArmTimer(unsigned Interval, std::function<void()> OnTick) {
    std::uintptr_t Id = State().NextTimer++;
    Winapi::Fake::Record({"SetTimer", nullptr, {}, {static_cast<long long>(Id), Interval}});
    Winapi::Fake::ThrowIfFailing("SetTimer"); // a refused timer never ticks
    State().Timers[Id] = {Interval, std::move(OnTick)};
    return Id;
}

void DisarmTimer(std::uintptr_t Id) {
    Winapi::Fake::Record({"KillTimer", nullptr, {}, {static_cast<long long>(Id)}});
    State().Timers.erase(Id);
}

void RunMessageLoop() {
    Winapi::Fake::Record({"LoopRun", nullptr, {}, {}});
    // Bounded, so a test whose program never closes fails instead of hanging.
    for (int Step = 0; Step < 10000; ++Step) {
        if (State().Quit) {
            State().Quit = false;
            Winapi::Fake::Record({"LoopEnd", nullptr, {}, {}});
            return;
        }
        if (PaintOne())
            continue;
        if (State().Timers.empty())
            throw std::runtime_error("fake message loop: nothing left to wait for");
        auto [Id, Timer] = *State().Timers.begin();
        Winapi::Fake::Record({"TimerTick", nullptr, {}, {static_cast<long long>(Id)}});
        // As on Windows, a failing handler is dropped: no exception crosses the message loop.
        try {
            Timer.OnTick();
        } catch (...) {
            Winapi::Fake::Record({"TickFailed", nullptr, {}, {static_cast<long long>(Id)}});
        }
    }
    throw std::runtime_error("fake message loop: the program does not end");
}

void ProcessMessages() {
    Winapi::Fake::Record({"ProcessMessages", nullptr, {}, {}});
    while (PaintOne()) {
    }
}

void PostQuit() {
    Winapi::Fake::Record({"PostQuit", nullptr, {}, {}});
    State().Quit = true;
}

} // namespace WindowSystem
