// The tool's UTF-8 lines: a message in any script reads as it was written, and nothing in it can
// drive the terminal.
#include <gtest/gtest.h>

#include <string>

#include "TerminalText.h"

namespace {

struct TShownRow {
    const char* Name;
    std::string Text;
    std::string Shown;
};

void PrintTo(const TShownRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const TShownRow ShownRows[] = {
    {"ascii", "New version", "New version"},
    {"german", "Neue Version f\xC3\xBCr Sie", "Neue Version f\xC3\xBCr Sie"},
    // Continuation bytes 0x80 to 0x9F inside letters (\xD0\x9F is the capital Pe): no C1 control.
    {"russian", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"japanese", "\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE7\x89\x88",
     "\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE7\x89\x88"},
    {"hebrew", "\xD7\x92\xD7\xA8\xD7\xA1\xD7\x94", "\xD7\x92\xD7\xA8\xD7\xA1\xD7\x94"},
    {"emoji_outside_the_basic_plane", "\xF0\x9F\x8E\x89", "\xF0\x9F\x8E\x89"},
    {"no_break_space_stays", "a\xC2\xA0z", "a\xC2\xA0z"},
    {"c0_controls", "a\r\nverdict\t\x1B[2J\x07", "a\\r\\nverdict\\t\\x1b[2J\\x07"},
    {"del", "a\x7Fz", "a\\x7fz"},
    // U+009B, the C1 CSI, and U+0085, the next-line control: escaped byte by byte.
    {"c1_csi", "\xC2\x9Bm", "\\xc2\\x9bm"},
    {"c1_next_line", "a\xC2\x85z", "a\\xc2\\x85z"},
    {"c1_last", "\xC2\x9F", "\\xc2\\x9f"},
    // Not UTF-8: every byte above 0x7E escaped, so no broken sequence reaches the terminal.
    {"cut_sequence", "f\xC3", "f\\xc3"},
    {"latin1_bytes", "f\xFCr \x9B", "f\\xfcr \\x9b"},
    {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
};

class TerminalUtf8Shown : public testing::TestWithParam<TShownRow> {};

TEST_P(TerminalUtf8Shown, AsTheRowSays) {
    EXPECT_EQ(TerminalUtf8Text(GetParam().Text), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(Rows, TerminalUtf8Shown, testing::ValuesIn(ShownRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
