#pragma once
// Standard controls: the text label.

#include <string>

#include "vcl/Controls.h"

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* AOwner);

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value) { FAlignment = Value; }
    // With AutoSize the label fits itself to its text whenever the text (or font) changes.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);

    const TPublishedTable& Published() const override;
    static const TPublishedTable& ClassPublished();

protected:
    // Fits the bounds to the text, keeping the left edge; needs text measurement, which the
    // painting layer supplies, so the bare label keeps its bounds.
    virtual void AdjustBounds() {}

private:
    std::string FCaption;
    TAlignment FAlignment = taLeftJustify;
    bool FAutoSize = true;
};

// The stored identifiers of the alignments ("taCenter", ...); the parser throws EPropertyError.
const char* AlignmentName(TAlignment Value);
TAlignment AlignmentFromName(const std::string& Name);
