/*
 * Writes a plan's box texts as labelled lines, escaped for a terminal that reads UTF-8. It stops
 * early when the answer was not UTF-8, when the plan is not for the wide box, or when the plan
 * offers nothing.
 */
#include "BoxText.h"
#include "TerminalText.h"

namespace {

void Line(std::FILE* Out, const char* Label, const std::string& Shown) {
    std::fprintf(Out, "%s: %s\n", Label, Shown.c_str());
}

} // namespace

void WriteBoxText(const TOfferPlan& Plan, bool Caption, std::FILE* Out) {
    if (Plan.Refusal == TOfferPlan::TRefusal::NotUtf8) {
        Line(Out, "message", "not shown: " + TerminalText(Plan.RefusalDetail));
        return;
    }
    if (!Plan.Wide || Plan.Kind == TOfferPlan::TKind::None)
        return;
    if (Caption)
        Line(Out, "caption", TerminalUtf8Text(Plan.Caption));
    Line(Out, "message", TerminalUtf8Text(Plan.Message));
    if (Plan.RightToLeft)
        Line(Out, "direction", "right to left");
}
