/*
 * Implements the control tree, in which each control keeps its bounds, visibility, colour and font
 * and may sit under a windowed parent that lists its children. Setters store the value, then call
 * a virtual hook (BoundsChanged, VisibleChanged, FontChanged) or Invalidate, and windowed controls
 * pass these on to their system window once it exists. Fonts flow down the tree: a parent's
 * FontChanged hands its font to children still following ParentFont, and a reparented child takes
 * the new parent's font. A windowed control's system window is made lazily by Handle, after the
 * parent's window, and DestroyHandle tears windows down child first. Also defines the published
 * bounds table and the Font.* property list used when a form is read.
 */
#include "vcl/Controls.h"

#include <algorithm>

#include "vcl/Published.h"

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

// Owned components go first, while this is still a whole TControl; then detaching from the parent
// removes this pointer from the parent's child list, so the parent never keeps a dangling entry.
TControl::~TControl() {
    DestroyComponents();
    SetParent(nullptr);
}

// Stores all four values unchecked and fires BoundsChanged once. The single-value setters route
// here, so SetWidth(50) keeps left, top and height and still fires one hook.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    BoundsChanged();
}

// ParentFont is switched off before the equality test, so assigning the font the control already
// has still detaches it from later parent font changes.
void TControl::SetFont(const TFont& Value) {
    FParentFont = false;
    if (Value == FFont)
        return;
    FFont = Value;
    FontChanged();
}

// The equality check stops FontChanged, and so its cascade to children, when nothing differs;
// FParentFont is left as it is.
void TControl::AdoptFont(const TFont& Value) {
    if (Value == FFont)
        return;
    FFont = Value;
    FontChanged();
}

// Turning ParentFont on takes the parent's font at once; turning it off keeps the current font.
// Without a parent nothing is taken until SetParent.
void TControl::SetParentFont(bool Value) {
    FParentFont = Value;
    if (FParentFont && FParent)
        AdoptFont(FParent->Font());
}

// No equality check here, so every call repaints.
void TControl::SetColor(TColor Value) {
    FColor = Value;
    Invalidate();
}

// A bare TControl has nothing to repaint; the graphic and windowed overrides do the work.
void TControl::Invalidate() {}

// A graphic control has no window and is drawn by its parent's PaintWindow, so the whole parent is
// repainted; with no parent nothing happens.
void TGraphicControl::Invalidate() {
    if (Parent())
        Parent()->Invalidate();
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent)
        return;
    // Walks up from the new parent. If this control is that parent or any of its ancestors, the
    // move would make a cycle, so it throws before any state changes. Example: B's parent is A,
    // and A.SetParent(B) meets A at the second step.
    for (TWinControl* P = AParent; P; P = P->Parent())
        if (P == this)
            throw EPropertyError("a control cannot be its own parent");
    // RemoveControl also destroys a windowed child's handle, since that window was made under the
    // old parent's window.
    if (FParent)
        FParent->RemoveControl(this);
    FParent = AParent;
    if (FParent) {
        // Appended at the end, so graphic children are painted in the order they were parented.
        FParent->InsertControl(this);
        if (FParentFont)
            AdoptFont(FParent->Font());
        Invalidate();
    }
}

// Equal values return early, so VisibleChanged fires only on a real change.
void TControl::SetVisible(bool Value) {
    if (Value == FVisible)
        return;
    FVisible = Value;
    VisibleChanged();
}

// Built once on first call; the base pointer chains lookups on to TComponent's table. Published
// returns the class table, so a derived class with more properties overrides both.
const TPublishedTable& TControl::ClassPublished() {
    static const TPublishedTable Table{
        &TComponent::ClassPublished(),
        {
            PublishedProperty<&TControl::Left, &TControl::SetLeft>("Left"),
            PublishedProperty<&TControl::Top, &TControl::SetTop>("Top"),
            PublishedProperty<&TControl::Width, &TControl::SetWidth>("Width"),
            PublishedProperty<&TControl::Height, &TControl::SetHeight>("Height"),
        }};
    return Table;
}

const TPublishedTable& TControl::Published() const {
    return ClassPublished();
}

namespace {

// Unchecked downcasts: the property lambdas below may only be called with a component that is
// really a TControl.
TControl& Control(TComponent& C) {
    return static_cast<TControl&>(C);
}
const TControl& Control(const TComponent& C) {
    return static_cast<const TControl&>(C);
}

// Font.X = value: changes one part of the control's font (and so turns ParentFont off).
template <typename F> void ChangeFont(TComponent& C, F Change) {
    // Works on a copy and then goes through SetFont, so the equality check applies and ParentFont
    // turns off even for a single field.
    TFont Font = Control(C).Font();
    Change(Font);
    Control(C).SetFont(Font);
}

} // namespace

// Builds a fresh vector on every call; the dotted names match property names in form text such as
// Font.Height.
std::vector<TPublishedProperty> FontProperties() {
    return {
        {"Font.Name", TPublishedKind::String,
         [](TComponent& C, const TPublishedValue& V) {
             ChangeFont(C, [&](TFont& F) { F.Name = AsString(V); });
         },
         [](const TComponent& C) { return TPublishedValue(Control(C).Font().Name); }},
        {"Font.Height", TPublishedKind::Integer,
         [](TComponent& C, const TPublishedValue& V) {
             ChangeFont(C, [&](TFont& F) { F.Height = AsInt32(V); });
         },
         [](const TComponent& C) {
             return TPublishedValue(std::int64_t(Control(C).Font().Height));
         }},
        {"Font.Color", TPublishedKind::Integer,
         [](TComponent& C, const TPublishedValue& V) {
             ChangeFont(C, [&](TFont& F) {
                 // Accepts a colour identifier (the reader passes identifiers on as strings) or a
                 // number; the getter returns the colour as text through ColorToString.
                 F.Color = std::holds_alternative<std::string>(V) ? ColorFromIdent(AsString(V))
                                                                  : AsUInt32(V);
             });
         },
         [](const TComponent& C) {
             return TPublishedValue(ColorToString(Control(C).Font().Color));
         }},
        {"Font.Charset", TPublishedKind::Integer,
         [](TComponent& C, const TPublishedValue& V) {
             ChangeFont(C, [&](TFont& F) {
                 // Same two forms as Font.Color: a charset identifier resolved by
                 // CharsetFromIdent, or a plain integer.
                 F.Charset = std::holds_alternative<std::string>(V) ? CharsetFromIdent(AsString(V))
                                                                    : AsInt32(V);
             });
         },
         [](const TComponent& C) {
             return TPublishedValue(std::int64_t(Control(C).Font().Charset));
         }},
        {"Font.Style", TPublishedKind::Set,
         [](TComponent& C, const TPublishedValue& V) {
             // A set of style identifiers is turned into the style value; the getter gives that
             // value back as an integer, not as identifiers.
             ChangeFont(C, [&](TFont& F) { F.Style = FontStyleFromIdents(AsSet(V)); });
         },
         [](const TComponent& C) {
             return TPublishedValue(std::int64_t(Control(C).Font().Style));
         }},
        {"ParentFont", TPublishedKind::Boolean,
         [](TComponent& C, const TPublishedValue& V) { Control(C).SetParentFont(AsBoolean(V)); },
         [](const TComponent& C) { return TPublishedValue(Control(C).ParentFont()); }},
    };
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // Owned parts first, while this control is still whole; then the children it only parents.
    DestroyComponents();
    // Deleting a child runs TControl's destructor, whose SetParent(nullptr) erases it from
    // FControls, so back() changes on each pass and the loop ends when the list is empty.
    while (!FControls.empty())
        delete FControls.back();
    // Runs after the children are gone, so only this control's own window is left to destroy.
    DestroyHandle();
}

Winapi::HWND TWinControl::Handle() {
    if (!FHandle) {
        TCreateParams Params;
        CreateParams(Params);
        // CreateParams calls Parent()->Handle(), so any missing ancestor windows are made first,
        // from the top down.
        FHandle = WindowSystem::NewWindow(Params, this);
    }
    return FHandle;
}

void TWinControl::DestroyHandle() {
    if (!FHandle)
        return;
    // Children's windows are destroyed before this one, depth first.
    for (TControl* C : FControls)
        if (auto* W = dynamic_cast<TWinControl*>(C))
            W->DestroyHandle();
    Winapi::HWND Old = FHandle;
    // FHandle is cleared before the system call, so anything run while the window is destroyed
    // sees HandleAllocated false and Invalidate does nothing.
    FHandle = nullptr;
    WindowSystem::DestroyWindow(Old);
}

void TWinControl::CreateParams(TCreateParams& Params) {
    // The caption is the component's Name; position and size are the stored bounds at the time the
    // window is made.
    Params.Caption = Name();
    Params.X = Left();
    Params.Y = Top();
    Params.Width = Width();
    Params.Height = Height();
    if (Parent()) {
        Params.Style = WindowStyle::Child | WindowStyle::ClipSiblings | WindowStyle::ClipChildren;
        Params.WndParent = Parent()->Handle(); // parents first
    } else {
        // A control with no parent gets a top-level popup window with no owner window.
        Params.Style = WindowStyle::Popup | WindowStyle::ClipChildren;
    }
}

void TWinControl::PaintWindow(TCanvas& Canvas) {
    TSize Client = ClientSize();
    // Fills the client area with Color, then draws visible graphic children in list order;
    // windowed children paint in their own windows.
    Canvas.FillRect({0, 0, Client.Width, Client.Height}, Color());
    for (TControl* C : FControls)
        if (auto* G = dynamic_cast<TGraphicControl*>(C))
            if (G->Visible())
                G->Paint(Canvas);
}

void TWinControl::Invalidate() {
    if (FHandle)
        WindowSystem::Invalidate(FHandle);
}

void TWinControl::FontChanged() {
    // Each AdoptFont may fire the child's own FontChanged, so the font spreads down every level
    // that still follows ParentFont.
    for (TControl* C : FControls)
        if (C->ParentFont())
            C->AdoptFont(Font());
    Invalidate();
}

void TWinControl::BoundsChanged() {
    // Before the window exists the bounds are only stored; CreateParams reads them when the window
    // is made.
    if (FHandle)
        WindowSystem::SetBounds(FHandle, Left(), Top(), Width(), Height());
}

void TWinControl::VisibleChanged() {
    if (FHandle)
        WindowSystem::SetVisible(FHandle, Visible());
}

void TWinControl::InsertControl(TControl* AControl) {
    FControls.push_back(AControl);
}

void TWinControl::RemoveControl(TControl* AControl) {
    // A control not in the list is ignored, but a windowed one still loses its handle.
    auto It = std::find(FControls.begin(), FControls.end(), AControl);
    if (It != FControls.end())
        FControls.erase(It);
    // A windowed child's window belongs to the old parent's window: let go of it.
    if (auto* W = dynamic_cast<TWinControl*>(AControl))
        W->DestroyHandle();
}
