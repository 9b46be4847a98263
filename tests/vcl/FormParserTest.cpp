// The form-description parser: values of every kind, nesting and order, and the errors with lines.
#include "vcl/FormParser.h"

#include <gtest/gtest.h>

namespace {

// Returns the value of the object's single property. The count is checked without stopping the
// test, so at(0) on an empty list throws std::out_of_range instead of reading past the vector.
const TFormValue& OnlyValue(const TFormObject& Object) {
    EXPECT_EQ(Object.Properties.size(), 1u);
    return Object.Properties.at(0).Value;
}

// Wraps one property line in a bare object A of class TA, indented two spaces, so a row needs only
// its own line; a row whose line holds '\n' (ContinuedString, Binary) simply carries on inside the
// same object.
TFormObject ParseOne(const std::string& Line) {
    return ParseFormText("object A: TA\n  " + Line + "\nend\n");
}

// A value row: the line to parse and every field the single property should come out with. Fields
// the kind does not use are given as 0, empty or {}, so each row also checks that the parser
// leaves them at those defaults.
struct TValueRow {
    const char* Name;
    const char* Line;
    TFormValueKind Kind;
    int64_t Integer;
    double Float;
    std::string Text;
    std::vector<std::string> Items;
};

// Rows print as their names in failure messages.
void PrintTo(const TValueRow& R, std::ostream* Os) {
    *Os << R.Name;
}

class FormValues : public ::testing::TestWithParam<TValueRow> {};

// Every field is compared, not just the kind's own, so a value that also set, say, Integer
// alongside Float fails here.
TEST_P(FormValues, ParseTo) {
    const TValueRow& Row = GetParam();
    TFormObject Object = ParseOne(Row.Line);
    const TFormValue& Value = OnlyValue(Object);
    EXPECT_EQ(Value.Kind, Row.Kind);
    EXPECT_EQ(Value.Integer, Row.Integer);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so "1.5E-3" parsed by any correct
    // rounding still equals the literal 0.0015.
    EXPECT_DOUBLE_EQ(Value.Float, Row.Float);
    EXPECT_EQ(Value.Text, Row.Text);
    EXPECT_EQ(Value.Items, Row.Items);
}

// '$' marks hex, so $00FF8000 is 0xFF8000. Quoted pieces and #codes join into one string:
// 'a'#13#10'b'#126 gives a, CR, LF, b, '~'. #233 comes out as the single byte 0xE9, while the
// larger codes below come out in UTF-8. 4294967295 still parses as an Integer because the field is
// int64_t. Hex digits in {} may be in either case and may span lines.
const TValueRow ValueRows[] = {
    {"Integer", "Left = 203", TFormValueKind::Integer, 203, 0, "", {}},
    {"NegativeInteger", "Font.Height = -11", TFormValueKind::Integer, -11, 0, "", {}},
    {"LargeInteger", "X = 4294967295", TFormValueKind::Integer, 4294967295LL, 0, "", {}},
    {"HexInteger", "Color = $00FF8000", TFormValueKind::Integer, 0xFF8000, 0, "", {}},
    {"Float", "D = 7.000000000000000000", TFormValueKind::Float, 0, 7.0, "", {}},
    {"FloatExponent", "D = 1.5E-3", TFormValueKind::Float, 0, 0.0015, "", {}},
    {"String",
     "Caption = 'Preparing system ...'",
     TFormValueKind::String,
     0,
     0,
     "Preparing system ...",
     {}},
    {"EmptyString", "Caption = ''", TFormValueKind::String, 0, 0, "", {}},
    {"DoubledQuote", "Caption = 'it''s'", TFormValueKind::String, 0, 0, "it's", {}},
    {"CharCodes", "Caption = 'a'#13#10'b'#126", TFormValueKind::String, 0, 0, "a\r\nb~", {}},
    {"CharCodeHighByte", "Caption = #233", TFormValueKind::String, 0, 0, "\xE9", {}},
    // Any other character's code is kept as its UTF-8 form, up to the last one.
    {"CharCodeCyrillic", "Caption = 'Zevo '#1050#1086", TFormValueKind::String, 0, 0,
     "Zevo \xD0\x9A\xD0\xBE", {}},
    {"CharCodeOutsideBasicPlane", "Caption = #128512", TFormValueKind::String, 0, 0,
     "\xF0\x9F\x98\x80", {}},
    {"CharCodeLast", "Caption = #1114111", TFormValueKind::String, 0, 0, "\xF4\x8F\xBF\xBF", {}},
    {"ContinuedString", "Caption = 'ab' +\n    'cd'", TFormValueKind::String, 0, 0, "abcd", {}},
    {"Identifier",
     "BorderStyle = bsToolWindow",
     TFormValueKind::Identifier,
     0,
     0,
     "bsToolWindow",
     {}},
    {"Boolean", "Visible = False", TFormValueKind::Identifier, 0, 0, "False", {}},
    {"EmptySet", "BorderIcons = []", TFormValueKind::Set, 0, 0, "", {}},
    {"Set",
     "Font.Style = [fsBold, fsItalic]",
     TFormValueKind::Set,
     0,
     0,
     "",
     {"fsBold", "fsItalic"}},
    {"Binary",
     "Picture.Data = {\n  0A0b\n  FF}",
     TFormValueKind::Binary,
     0,
     0,
     std::string("\x0A\x0B\xFF", 3),
     {}},
    {"EmptyBinary", "Picture.Data = {}", TFormValueKind::Binary, 0, 0, "", {}},
};

// Each instance is named after its row's Name, so a failure reads as
// Kinds/FormValues.ParseTo/HexInteger. The names must therefore be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Kinds, FormValues, ::testing::ValuesIn(ValueRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FormParser, KeepsObjectsAndPropertiesInOrderWithTheirLines) {
    // The CRLF line ends must still count as one line each, and lines count from 1. Properties and
    // children are kept in separate lists, each in source order, so Top, written after object B,
    // is the third property, and A is the second child.
    TFormObject Root = ParseFormText("object Form1: TForm1\r\n"
                                     "  Left = 1\r\n"
                                     "  Font.Name = 'x'\r\n"
                                     "  object B: TB\r\n"
                                     "    object C: TC\r\n"
                                     "    end\r\n"
                                     "  end\r\n"
                                     "  Top = 2\r\n"
                                     "  object A: TA\r\n"
                                     "  end\r\n"
                                     "end\r\n");
    EXPECT_EQ(Root.Name, "Form1");
    EXPECT_EQ(Root.ClassName, "TForm1");
    ASSERT_EQ(Root.Properties.size(), 3u);
    EXPECT_EQ(Root.Properties[0].Name, "Left");
    EXPECT_EQ(Root.Properties[1].Name, "Font.Name");
    EXPECT_EQ(Root.Properties[1].Line, 3);
    EXPECT_EQ(Root.Properties[2].Name, "Top");
    EXPECT_EQ(Root.Properties[2].Line, 8);
    ASSERT_EQ(Root.Children.size(), 2u);
    EXPECT_EQ(Root.Children[0].Name, "B");
    // An object's Line is that of its "object" header.
    EXPECT_EQ(Root.Children[0].Line, 4);
    ASSERT_EQ(Root.Children[0].Children.size(), 1u);
    EXPECT_EQ(Root.Children[0].Children[0].ClassName, "TC");
    EXPECT_EQ(Root.Children[1].Name, "A");
}

// An error row: the text to parse, the 1-based line the EFormError must report, and a fragment its
// message must contain.
struct TErrorRow {
    const char* Name;
    const char* Text;
    int Line;
    const char* Fragment;
};

// Rows print as their names in failure messages.
void PrintTo(const TErrorRow& R, std::ostream* Os) {
    *Os << R.Name;
}

class FormErrors : public ::testing::TestWithParam<TErrorRow> {};

TEST_P(FormErrors, NameTheLine) {
    const TErrorRow& Row = GetParam();
    try {
        ParseFormText(Row.Text);
        // FAIL() returns from the test, so a parse that throws nothing is reported with its text.
        // An exception of any other type escapes the catch, and gtest reports that as a failure
        // too.
        FAIL() << "no error for " << Row.Text;
    } catch (const EFormError& E) {
        // The message is appended so that a wrong line number is seen together with the text that
        // produced it.
        EXPECT_EQ(E.Line(), Row.Line) << E.what();
        EXPECT_NE(std::string(E.what()).find(Row.Fragment), std::string::npos) << E.what();
    }
}

const TErrorRow ErrorRows[] = {
    {"Empty", "", 1, "name was expected"},
    {"NotAnObject", "thing A: TA\nend\n", 1, "\"object\" was expected"},
    {"NoClass", "object A\nend\n", 1, "class name"},
    {"NoEnd", "object A: TA\n  Left = 1\n", 3, "object A has no \"end\""},
    {"NoEquals", "object A: TA\n  Left 1\nend\n", 2, "'=' was expected after A.Left"},
    {"UnterminatedString", "object A: TA\n  Caption = 'abc\nend\n", 2,
     "unterminated string in A.Caption"},
    {"CharCodeTooLarge", "object A: TA\n  Caption = #1114112\nend\n", 2, "above 1114111"},
    {"CharCodeSurrogate", "object A: TA\n  Caption = #55296\nend\n", 2, "surrogate"},
    {"MalformedNumber", "object A: TA\n  Left = 12x\nend\n", 2, "malformed number in A.Left"},
    {"IntegerOutOfRange", "object A: TA\n  Left = 99999999999999999999\nend\n", 2, "out of range"},
    {"MalformedSet", "object A: TA\n  S = [a b]\nend\n", 2, "malformed set in A.S"},
    {"UnclosedSet", "object A: TA\n  S = [a,\nend\n", 4, "malformed set"},
    {"OddBinary", "object A: TA\n  P = {ABC}\nend\n", 2, "odd number of hex digits"},
    {"BadBinary", "object A: TA\n  P = {AZ}\nend\n", 2, "malformed binary data in A.P"},
    {"UnclosedBinary", "object A: TA\n  P = {AB\n", 3, "no closing '}'"},
    {"MissingValue", "object A: TA\n  Left =\nend\n", 2, "malformed value of A.Left"},
    {"TrailingOnLine", "object A: TA\n  Left = 1 2\nend\n", 2, "end of a line"},
    {"TextAfterEnd", "object A: TA\nend\nobject B: TB\nend\n", 3, "after the last"},
    {"NestedNoEnd", "object A: TA\n  object B: TB\n  end\n", 4, "object A has no"},
};

INSTANTIATE_TEST_SUITE_P(Malformed, FormErrors, ::testing::ValuesIn(ErrorRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Builds 100 nested object headers with no "end". Only the exception type is checked, so the parse
// must end in EFormError rather than in another exception or a crash.
TEST(FormParser, RefusesRunawayNesting) {
    std::string Text;
    for (int I = 0; I < 100; ++I)
        Text += "object A: TA\n";
    EXPECT_THROW(ParseFormText(Text), EFormError);
}

} // namespace
