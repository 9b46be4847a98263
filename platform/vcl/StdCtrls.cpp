/*
 * A text label that keeps its caption, alignment and auto-size flag, and exposes them by name for
 * stored forms. Each setter stores the value; while auto-size is on, the caption setter and font
 * changes also refit the bounds through AdjustBounds, which measures the caption with
 * WindowSystem::MeasureText. Painting draws the caption into the label's own rectangle with the
 * matching text alignment. The published table chains to TControl's table and lists the label's
 * properties ahead of the font ones.
 */
#include "vcl/StdCtrls.h"

#include "vcl/Published.h"

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {}

void TLabel::SetCaption(const std::string& Value) {
    FCaption = Value;
    if (FAutoSize)
        AdjustBounds();
    Invalidate();
}

void TLabel::SetAlignment(TAlignment Value) {
    FAlignment = Value;
    Invalidate();
}

void TLabel::SetAutoSize(bool Value) {
    FAutoSize = Value;
    // There is no Invalidate here, because AdjustBounds invalidates whenever the bounds actually
    // change.
    if (FAutoSize)
        AdjustBounds();
}

void TLabel::FontChanged() {
    if (FAutoSize)
        AdjustBounds();
    Invalidate();
}

void TLabel::AdjustBounds() {
    TSize Size = WindowSystem::MeasureText(Font(), FCaption);
    int NewLeft = Left();
    if (FAlignment == taRightJustify)
        NewLeft = Left() + Width() - Size.Width;
    if (NewLeft != Left() || Size.Width != Width() || Size.Height != Height()) {
        Invalidate(); // the old area
        SetBounds(NewLeft, Top(), Size.Width, Size.Height);
    }
}

void TLabel::Paint(TCanvas& Canvas) {
    TTextAlign Align = FAlignment == taRightJustify ? TTextAlign::Right
                       : FAlignment == taCenter     ? TTextAlign::Center
                                                    : TTextAlign::Left;
    Canvas.TextRect({Left(), Top(), Left() + Width(), Top() + Height()}, FCaption, Font(), Align);
}

namespace {

// Indexed by TAlignment value, so the order must match the enum's order.
const char* const AlignmentNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};

TLabel& Label(TComponent& C) {
    return static_cast<TLabel&>(C);
}
const TLabel& Label(const TComponent& C) {
    return static_cast<const TLabel&>(C);
}

} // namespace

const char* AlignmentName(TAlignment Value) {
    return AlignmentNames[Value];
}

TAlignment AlignmentFromName(const std::string& Name) {
    // 3 is the count of names above, and a name matches only exactly, case included.
    for (int I = 0; I < 3; ++I)
        if (Name == AlignmentNames[I])
            return static_cast<TAlignment>(I);
    throw EPropertyError("not an alignment: \"" + Name + "\"");
}

const TPublishedTable& TLabel::ClassPublished() {
    static const TPublishedTable Table{
        &TControl::ClassPublished(), [] {
            std::vector<TPublishedProperty> P = FontProperties();
            std::vector<TPublishedProperty> Own = {
                {"Alignment", TPublishedKind::String,
                 [](TComponent& C, const TPublishedValue& V) {
                     Label(C).SetAlignment(AlignmentFromName(AsString(V)));
                 },
                 [](const TComponent& C) {
                     return TPublishedValue(std::string(AlignmentName(Label(C).Alignment())));
                 }},
                PublishedProperty<&TLabel::AutoSize, &TLabel::SetAutoSize>("AutoSize"),
                PublishedProperty<&TLabel::Caption, &TLabel::SetCaption>("Caption"),
                PublishedProperty<&TControl::Visible, &TControl::SetVisible>("Visible"),
            };
            // The label's own properties go in front of the font properties in the resulting list.
            P.insert(P.begin(), Own.begin(), Own.end());
            return P;
        }()};
    return Table;
}

const TPublishedTable& TLabel::Published() const {
    return ClassPublished();
}
