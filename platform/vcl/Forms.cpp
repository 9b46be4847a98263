/*
 * Implements forms and the application object. A form's published table maps stored property names
 * to setters, and identifiers are converted through the name tables here. The size and frame
 * setters each recompute the outer size, so stored values can arrive in any order. The application
 * lazily creates its own window, which becomes the parent of each form's window, and CreateForm
 * makes the forms. Run shows the main form and runs the loop until Terminate posts quit, then
 * destroys the forms and the window.
 */
#include "vcl/Forms.h"

#include <algorithm>

#include "rtl/Paths.h"
#include "vcl/FormReader.h"
#include "vcl/FormResource.h"
#include "vcl/WindowSystem.h"
#include "winapi/DllSearch.h"

namespace {

// Indexed by enum value. The getters index these arrays directly, and the FromIdent functions cast
// the found index back, so the order must match TFormBorderStyle and TPosition.
const char* const BorderStyleNames[] = {"bsNone",   "bsSingle",     "bsSizeable",
                                        "bsDialog", "bsToolWindow", "bsSizeToolWin"};
const char* const PositionNames[] = {"poDesigned", "poDefault", "poScreenCenter"};

constexpr unsigned WM_CLOSE = 0x0010;
constexpr std::uint32_t WS_THICKFRAME = 0x00040000u;
constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000u;
constexpr std::uint32_t WS_EX_DLGMODALFRAME = 0x00000001u;

// Unchecked downcasts; the published accessors below are only correct when they are handed a
// TForm.
TForm& Form(TComponent& C) {
    return static_cast<TForm&>(C);
}
const TForm& Form(const TComponent& C) {
    return static_cast<const TForm&>(C);
}

// Accepts False only: the form reads itself the one way there is.
void CheckOldCreateOrder(bool Value) {
    if (Value)
        throw EPropertyError("OldCreateOrder True is not supported");
}

} // namespace

TFormBorderStyle BorderStyleFromIdent(const std::string& Name) {
    for (int I = 0; I < 6; ++I)
        if (Name == BorderStyleNames[I])
            return static_cast<TFormBorderStyle>(I);
    throw EPropertyError("not a border style: \"" + Name + "\"");
}

// ORs the TBorderIcon bit of each name. An empty list gives 0, a repeated name changes nothing,
// and biSystemMenu with biMaximize gives 1|4 = 5.
int BorderIconsFromIdents(const std::vector<std::string>& Names) {
    int Icons = 0;
    for (const std::string& N : Names) {
        if (N == "biSystemMenu")
            Icons |= biSystemMenu;
        else if (N == "biMinimize")
            Icons |= biMinimize;
        else if (N == "biMaximize")
            Icons |= biMaximize;
        else
            throw EPropertyError("not a border icon: \"" + N + "\"");
    }
    return Icons;
}

TPosition PositionFromIdent(const std::string& Name) {
    for (int I = 0; I < 3; ++I)
        if (Name == PositionNames[I])
            return static_cast<TPosition>(I);
    throw EPropertyError("not a form position: \"" + Name + "\"");
}

// Forms start hidden; only Show makes them visible.
TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
    SetVisible(false);
}

TForm::~TForm() {
    // Tells the application, so its MainForm no longer points at this form once it is gone.
    Application->FormDestroyed(this);
}

// Each size or frame setter recomputes the outer size from all the current values, so the result
// is the same whichever of them the file sets last.
void TForm::SetClientWidth(int Value) {
    FClientWidth = Value;
    UpdateOuterSize();
}

void TForm::SetClientHeight(int Value) {
    FClientHeight = Value;
    UpdateOuterSize();
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
    FBorderStyle = Value;
    UpdateOuterSize();
}

void TForm::SetBorderIcons(int Value) {
    FBorderIcons = Value;
    UpdateOuterSize();
}

// The outer size follows the client size and the frame that the border style gives.
void TForm::UpdateOuterSize() {
    // Only the frame styles are needed to measure. Left and Top are kept, and only the width and
    // height follow.
    TCreateParams Params;
    FrameParams(Params);
    TSize Outer = WindowSystem::WindowSizeForClient(Params, FClientWidth, FClientHeight);
    SetBounds(Left(), Top(), Outer.Width, Outer.Height);
}

void TForm::CreateParams(TCreateParams& Params) {
    TWinControl::CreateParams(Params);
    // FrameParams assigns Style and ExStyle outright, which replaces whatever the base class put
    // there.
    FrameParams(Params);
    Params.Caption = FCaption;
    // Owned by the application's window: no taskbar button of its own.
    Params.WndParent = Application->Handle();
    // Falls back to TForm when the form was never read through ReadStoredForm.
    Params.WinClassName = FClassName.empty() ? "TForm" : FClassName;
    Params.MainIcon = true;
}

void TForm::FrameParams(TCreateParams& Params) const {
    Params.Style = WindowStyle::Popup | WindowStyle::ClipChildren;
    Params.ExStyle = 0;
    switch (FBorderStyle) {
    case bsNone:
        break;
    case bsSingle:
        Params.Style |= WindowStyle::Caption;
        break;
    case bsSizeable:
        Params.Style |= WindowStyle::Caption | WS_THICKFRAME;
        break;
    case bsDialog:
        Params.Style |= WindowStyle::Caption;
        Params.ExStyle |= WS_EX_DLGMODALFRAME;
        break;
    case bsToolWindow:
        Params.Style |= WindowStyle::Caption;
        Params.ExStyle |= WindowStyle::ExToolWindow;
        break;
    case bsSizeToolWin:
        Params.Style |= WindowStyle::Caption | WS_THICKFRAME;
        Params.ExStyle |= WindowStyle::ExToolWindow;
        break;
    }
    // The system menu needs both a frame and biSystemMenu. The minimize and maximize boxes also
    // need the system menu, and dialogs and tool windows never get them. Example: bsSizeable with
    // all three icons gives Popup, ClipChildren, Caption, thick frame, SysMenu and both boxes.
    if (FBorderStyle != bsNone && (FBorderIcons & biSystemMenu)) {
        Params.Style |= WindowStyle::SysMenu;
        if (FBorderStyle != bsDialog && FBorderStyle != bsToolWindow &&
            FBorderStyle != bsSizeToolWin) {
            if (FBorderIcons & biMinimize)
                Params.Style |= WindowStyle::MinimizeBox;
            if (FBorderIcons & biMaximize)
                Params.Style |= WS_MAXIMIZEBOX;
        }
    }
}

void TForm::Show() {
    // Centres only once, so a later Show keeps wherever the form has been moved. Example: a
    // 1920×1080 screen and an 800×600 form give left 560 and top 240; a form larger than the
    // screen is clamped to 0.
    if (FPosition == poScreenCenter && !FCentred) {
        TSize Screen = WindowSystem::ScreenSize();
        SetBounds(std::max(0, (Screen.Width - Width()) / 2),
                  std::max(0, (Screen.Height - Height()) / 2), Width(), Height());
        FCentred = true;
    }
    HandleNeeded();
    SetVisible(true);
}

void TForm::Close() {
    // Closing the main form ends the message loop. Any other form is only hidden, not destroyed.
    if (Application->MainForm() == this)
        Application->Terminate();
    else
        SetVisible(false);
}

bool TForm::WindowMessage(unsigned Msg, std::uintptr_t WParam, std::intptr_t LParam,
                          std::intptr_t& Result) {
    // A close request from the window system goes through Close, so the title bar's close button
    // acts like calling Close. Returning true marks the message as handled; every other message
    // returns false.
    if (Msg == WM_CLOSE) {
        Close();
        Result = 0;
        return true;
    }
    return false;
}

void TForm::ReadStoredForm(const std::string& ClassName) {
    // Set first, so any window created from here on is registered under the form class's name.
    FClassName = ClassName;
    // The lookup or the reading may throw, and then OnCreate does not run. OnCreate is itself
    // bound from the file, so it runs only after every stored value has been applied.
    ReadComponent(*this, ClassName, FindFormResource(ClassName));
    if (FOnCreate)
        FOnCreate(this);
}

const TPublishedTable& TForm::ClassPublished() {
    // Built on the first call and shared after that. Its parent is TControl's table, and the font
    // properties are appended after the form's own entries.
    static const TPublishedTable Table{
        &TControl::ClassPublished(), [] {
            std::vector<TPublishedProperty> P = {
                PublishedProperty<&TForm::ClientWidth, &TForm::SetClientWidth>("ClientWidth"),
                PublishedProperty<&TForm::ClientHeight, &TForm::SetClientHeight>("ClientHeight"),
                {"BorderStyle", TPublishedKind::String,
                 [](TComponent& C, const TPublishedValue& V) {
                     Form(C).SetBorderStyle(BorderStyleFromIdent(AsString(V)));
                 },
                 [](const TComponent& C) {
                     return TPublishedValue(std::string(BorderStyleNames[Form(C).BorderStyle()]));
                 }},
                {"BorderIcons", TPublishedKind::Set,
                 [](TComponent& C, const TPublishedValue& V) {
                     Form(C).SetBorderIcons(BorderIconsFromIdents(AsSet(V)));
                 },
                 [](const TComponent& C) {
                     // Written back as the integer of TBorderIcon bits, not as a set of
                     // identifiers.
                     return TPublishedValue(std::int64_t(Form(C).BorderIcons()));
                 }},
                PublishedProperty<&TForm::Caption, &TForm::SetCaption>("Caption"),
                {"Color", TPublishedKind::Integer,
                 [](TComponent& C, const TPublishedValue& V) {
                     // Accepts either a colour identifier or a stored number. The getter writes
                     // back the colour's name when the table has one, else hex.
                     Form(C).SetColor(std::holds_alternative<std::string>(V)
                                          ? ColorFromIdent(AsString(V))
                                          : AsUInt32(V));
                 },
                 [](const TComponent& C) {
                     return TPublishedValue(ColorToString(Form(C).Color()));
                 }},
                {"Position", TPublishedKind::String,
                 [](TComponent& C, const TPublishedValue& V) {
                     Form(C).SetPosition(PositionFromIdent(AsString(V)));
                 },
                 [](const TComponent& C) {
                     return TPublishedValue(std::string(PositionNames[Form(C).Position()]));
                 }},
                {"OldCreateOrder", TPublishedKind::Boolean,
                 [](TComponent& C, const TPublishedValue& V) {
                     // Throws for True; a stored False leaves the field false.
                     CheckOldCreateOrder(AsBoolean(V));
                     Form(C).FOldCreateOrder = false;
                 },
                 [](const TComponent& C) { return TPublishedValue(Form(C).OldCreateOrder()); }},
                {"PixelsPerInch", TPublishedKind::Integer,
                 [](TComponent& C, const TPublishedValue& V) {
                     // PixelsPerInch and TextHeight are only kept for their getters; nothing in
                     // this file scales by them.
                     Form(C).FPixelsPerInch = AsInt32(V);
                 },
                 [](const TComponent& C) {
                     return TPublishedValue(std::int64_t(Form(C).PixelsPerInch()));
                 }},
                {"TextHeight", TPublishedKind::Integer,
                 [](TComponent& C, const TPublishedValue& V) { Form(C).FTextHeight = AsInt32(V); },
                 [](const TComponent& C) {
                     return TPublishedValue(std::int64_t(Form(C).TextHeight()));
                 }},
                {"OnCreate", TPublishedKind::Event,
                 [](TComponent& C, const TPublishedValue& V) { Form(C).SetOnCreate(AsEvent(V)); },
                 [](const TComponent& C) {
                     return TPublishedValue(TPublishedEvent{Form(C).OnCreate()});
                 }},
            };
            std::vector<TPublishedProperty> F = FontProperties();
            P.insert(P.end(), F.begin(), F.end());
            return P;
        }()};
    return Table;
}

const TPublishedTable& TForm::Published() const {
    return ClassPublished();
}

TApplication::TApplication() : TComponent(nullptr) {}

void TApplication::Initialize() {
    // Before anything can load a DLL: none may come from the program's folder.
    Winapi::RestrictDllSearchToSystemFolder();
    FTerminated = false;
    // Called for its effect: the application window exists from here on.
    Handle();
}

Winapi::HWND TApplication::Handle() {
    // Created on first use and kept until Run destroys it. Its caption is the executable's name
    // without the extension, and it is placed at the screen's centre point.
    if (!FHandle) {
        TCreateParams Params;
        Params.Caption = Title();
        Params.Style = WindowStyle::Popup | WindowStyle::Caption | WindowStyle::ClipSiblings |
                       WindowStyle::SysMenu | WindowStyle::MinimizeBox;
        TSize Screen = WindowSystem::ScreenSize();
        Params.X = Screen.Width / 2;
        Params.Y = Screen.Height / 2;
        Params.WinClassName = "TApplication";
        Params.MainIcon = true;
        FHandle = WindowSystem::NewWindow(Params, nullptr);
    }
    return FHandle;
}

void TApplication::Run() {
    if (FMainForm) {
        // The application window is shown without taking activation, then the main form is shown.
        WindowSystem::ShowNoActivate(Handle());
        FMainForm->Show();
        // If creating or showing the main form has already called Terminate, the loop is not
        // entered.
        if (!FTerminated)
            WindowSystem::RunMessageLoop();
    }
    // Without a main form, Run only tears down. MainForm reads null before the owned forms are
    // destroyed.
    FMainForm = nullptr;
    DestroyComponents();
    if (FHandle) {
        WindowSystem::DestroyWindow(FHandle);
        FHandle = nullptr;
    }
    // Reset so that Terminate can post quit again on a later run.
    FTerminated = false;
}

void TApplication::ProcessMessages() {
    WindowSystem::ProcessMessages();
}

void TApplication::Terminate() {
    // Posts quit at most once, however often it is called, until Run resets the flag.
    if (FTerminated)
        return;
    FTerminated = true;
    WindowSystem::PostQuit();
}

std::string TApplication::ExeName() const {
    return ModuleFileName();
}

std::string TApplication::Title() const {
    const std::string Path = ExeName();
    // Strips the folder, then the last extension: "C:\Apps\a.b.exe" gives "a.b". A name whose only
    // dot comes first, such as ".cfg", is kept whole because Dot is 0.
    std::string Name = Path.substr(ExtractFilePath(Path).size());
    size_t Dot = Name.rfind('.');
    if (Dot != std::string::npos && Dot > 0)
        Name = Name.substr(0, Dot);
    return Name;
}

// The application object lives as long as the process; Run destroys what it owns.
TApplication* const Application = new TApplication();
