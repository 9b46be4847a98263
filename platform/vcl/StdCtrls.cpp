#include "vcl/StdCtrls.h"

#include "vcl/Published.h"

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {}

void TLabel::SetCaption(const std::string& Value) {
    FCaption = Value;
    if (FAutoSize)
        AdjustBounds();
}

void TLabel::SetAutoSize(bool Value) {
    FAutoSize = Value;
    if (FAutoSize)
        AdjustBounds();
}

namespace {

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
    for (int I = 0; I < 3; ++I)
        if (Name == AlignmentNames[I])
            return static_cast<TAlignment>(I);
    throw EPropertyError("not an alignment: \"" + Name + "\"");
}

const TPublishedTable& TLabel::ClassPublished() {
    static const TPublishedTable Table{
        &TControl::ClassPublished(),
        {
            {"Alignment", TPublishedKind::String,
             [](TComponent& C, const TPublishedValue& V) {
                 Label(C).SetAlignment(AlignmentFromName(AsString(V)));
             },
             [](const TComponent& C) {
                 return TPublishedValue(std::string(AlignmentName(Label(C).Alignment())));
             }},
            {"AutoSize", TPublishedKind::Boolean,
             [](TComponent& C, const TPublishedValue& V) { Label(C).SetAutoSize(AsBoolean(V)); },
             [](const TComponent& C) { return TPublishedValue(Label(C).AutoSize()); }},
            {"Caption", TPublishedKind::String,
             [](TComponent& C, const TPublishedValue& V) { Label(C).SetCaption(AsString(V)); },
             [](const TComponent& C) { return TPublishedValue(Label(C).Caption()); }},
            {"Visible", TPublishedKind::Boolean,
             [](TComponent& C, const TPublishedValue& V) { Label(C).SetVisible(AsBoolean(V)); },
             [](const TComponent& C) { return TPublishedValue(Label(C).Visible()); }},
        }};
    return Table;
}

const TPublishedTable& TLabel::Published() const {
    return ClassPublished();
}
