#pragma once
// The offer's texts as the launcher's box would show them, for a maker reading them on a
// terminal: both of the tool's modes (the fetch with --languages and the support tool) write the
// same lines, so what a maker sees on their server is what a user's report says.

#include <cstdio>
#include <string>

#include "CheckPlan.h"

// "message: TEXT" (the message as UTF-8, control characters escaped), or "message: not shown:
// WHY" when the answer is no UTF-8, then "direction: right to left" when the box would read so.
// With Caption, "caption: TEXT" before them. Nothing for a plan that is not for the wide box
// (its texts are bytes of the user's code page, shown escaped elsewhere) or that offers nothing
// for another reason.
void WriteBoxText(const TOfferPlan& Plan, bool Caption, std::FILE* Out);
