#include "vcl/Controls.h"

#include <algorithm>

#include "vcl/Published.h"

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
    DestroyComponents();
    SetParent(nullptr);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    BoundsChanged();
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent)
        return;
    for (TWinControl* P = AParent; P; P = P->Parent())
        if (P == this)
            throw EPropertyError("a control cannot be its own parent");
    if (FParent)
        FParent->RemoveControl(this);
    FParent = AParent;
    if (FParent)
        FParent->InsertControl(this);
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible)
        return;
    FVisible = Value;
    VisibleChanged();
}

const TPublishedTable& TControl::ClassPublished() {
    static const TPublishedTable Table{
        &TComponent::ClassPublished(),
        {
            {"Left", TPublishedKind::Integer,
             [](TComponent& C, const TPublishedValue& V) {
                 static_cast<TControl&>(C).SetLeft(AsInt32(V));
             },
             [](const TComponent& C) {
                 return TPublishedValue(std::int64_t(static_cast<const TControl&>(C).Left()));
             }},
            {"Top", TPublishedKind::Integer,
             [](TComponent& C, const TPublishedValue& V) {
                 static_cast<TControl&>(C).SetTop(AsInt32(V));
             },
             [](const TComponent& C) {
                 return TPublishedValue(std::int64_t(static_cast<const TControl&>(C).Top()));
             }},
            {"Width", TPublishedKind::Integer,
             [](TComponent& C, const TPublishedValue& V) {
                 static_cast<TControl&>(C).SetWidth(AsInt32(V));
             },
             [](const TComponent& C) {
                 return TPublishedValue(std::int64_t(static_cast<const TControl&>(C).Width()));
             }},
            {"Height", TPublishedKind::Integer,
             [](TComponent& C, const TPublishedValue& V) {
                 static_cast<TControl&>(C).SetHeight(AsInt32(V));
             },
             [](const TComponent& C) {
                 return TPublishedValue(std::int64_t(static_cast<const TControl&>(C).Height()));
             }},
        }};
    return Table;
}

const TPublishedTable& TControl::Published() const {
    return ClassPublished();
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // Owned parts first, while this control is still whole; then the children it only parents.
    DestroyComponents();
    while (!FControls.empty())
        delete FControls.back();
    DestroyHandle();
}

Winapi::HWND TWinControl::Handle() {
    if (!FHandle) {
        TCreateParams Params;
        CreateParams(Params);
        FHandle = WindowSystem::NewWindow(Params, this);
    }
    return FHandle;
}

void TWinControl::DestroyHandle() {
    if (!FHandle)
        return;
    for (TControl* C : FControls)
        if (auto* W = dynamic_cast<TWinControl*>(C))
            W->DestroyHandle();
    Winapi::HWND Old = FHandle;
    FHandle = nullptr;
    WindowSystem::DestroyWindow(Old);
}

void TWinControl::CreateParams(TCreateParams& Params) {
    Params.Caption = Name();
    Params.X = Left();
    Params.Y = Top();
    Params.Width = Width();
    Params.Height = Height();
    if (Parent()) {
        Params.Style = WindowStyle::Child | WindowStyle::ClipSiblings | WindowStyle::ClipChildren;
        Params.WndParent = Parent()->Handle(); // parents first
    } else {
        Params.Style = WindowStyle::Popup | WindowStyle::ClipChildren;
    }
}

void TWinControl::BoundsChanged() {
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
    auto It = std::find(FControls.begin(), FControls.end(), AControl);
    if (It != FControls.end())
        FControls.erase(It);
    // A windowed child's window belongs to the old parent's window: let go of it.
    if (auto* W = dynamic_cast<TWinControl*>(AControl))
        W->DestroyHandle();
}
