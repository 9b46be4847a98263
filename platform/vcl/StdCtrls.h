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
    void SetAlignment(TAlignment Value);
    // With AutoSize the label fits itself to its text whenever the text (or font) changes.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);

    const TPublishedTable& Published() const override;
    static const TPublishedTable& ClassPublished();

    void Paint(TCanvas& Canvas) override;

protected:
    // Fits the bounds to the text: a right-justified label keeps its right edge, any other its
    // left edge.
    virtual void AdjustBounds();
    void FontChanged() override;

private:
    std::string FCaption;
    TAlignment FAlignment = taLeftJustify;
    bool FAutoSize = true;
};

// The stored identifiers of the alignments ("taCenter", ...); the parser throws EPropertyError.
const char* AlignmentName(TAlignment Value);
TAlignment AlignmentFromName(const std::string& Name);
