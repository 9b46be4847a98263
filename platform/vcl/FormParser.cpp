/*
 * Turns form text into a TFormObject tree with a recursive-descent parser over a borrowed string,
 * tracking the position and the current line so every EFormError carries a line. ParseObject reads
 * the header, then loops over property lines and nested objects until "end". ParseValue picks a
 * reader from the value's first character: string, decimal or hex number, identifier, set or
 * binary. The keywords object and end are matched case-insensitively, while names and values are
 * kept as written. Nesting is limited to 64 objects.
 */
#include "FormParser.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "rtl/Strings.h"
#include "rtl/Utf8.h"

EFormError::EFormError(int Line, const std::string& Message)
    : std::runtime_error("form description, line " + std::to_string(Line) + ": " + Message),
      FLine(Line) {}

namespace {

// The cast to unsigned char keeps negative chars (bytes above 127) out of isalpha and isalnum,
// where they are undefined.
bool IsIdentStart(char C) {
    return std::isalpha(static_cast<unsigned char>(C)) || C == '_';
}
bool IsIdentChar(char C) {
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
}
// Only ASCII digits, whatever the locale.
bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}
// Returns -1 for a non-hex character, which the callers use as their stop or error signal.
int HexDigit(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

class TFormTextParser {
public:
    // Keeps only a reference, so Text must outlive the parser; ParseFormText uses it within a
    // single call.
    explicit TFormTextParser(const std::string& Text) : FText(Text) {}

    TFormObject ParseDocument() {
        SkipBlank();
        TFormObject Root = ParseObject();
        SkipBlank();
        // Only one top-level object is allowed; trailing blanks are fine.
        if (!AtEnd())
            Fail("unexpected text after the last \"end\"");
        return Root;
    }

private:
    const std::string& FText;
    size_t FPos = 0;
    int FLine = 1;
    int FDepth = 0;

    bool AtEnd() const { return FPos >= FText.size(); }
    // Gives '\0' at the end so lookahead never reads past the text; '\0' matches none of the
    // tests, so scanning loops stop there.
    char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
    // Requires not being at the end; the line count rises on each '\n' passed.
    void Advance() {
        if (FText[FPos] == '\n')
            ++FLine;
        ++FPos;
    }
    [[noreturn]] void Fail(const std::string& Message) const { throw EFormError(FLine, Message); }

    // Skips spaces, tabs and line breaks.
    void SkipBlank() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n'))
            Advance();
    }
    // Skips spaces and tabs within one line.
    void SkipSpaces() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t'))
            Advance();
    }
    // A line may end in "\n" or "\r\n", or the text may simply end there.
    void ExpectLineEnd() {
        SkipSpaces();
        if (AtEnd())
            return;
        if (Peek() == '\r')
            Advance();
        if (Peek() != '\n')
            Fail(std::string("unexpected '") + Peek() + "' at the end of a line");
        Advance();
    }

    // A letter or underscore, then letters, digits or underscores; the end of text gets its own
    // message.
    std::string ReadIdent() {
        if (!IsIdentStart(Peek()))
            Fail(AtEnd() ? "unexpected end of text, a name was expected" : "a name was expected");
        size_t Start = FPos;
        while (IsIdentChar(Peek()))
            Advance();
        return FText.substr(Start, FPos - Start);
    }
    // Reads Font.Height as one name; each part must be a full identifier, so "Font." followed by a
    // blank fails.
    std::string ReadDottedName() {
        std::string Name = ReadIdent();
        while (Peek() == '.') {
            Advance();
            Name += '.';
            Name += ReadIdent();
        }
        return Name;
    }

    TFormObject ParseObject() {
        TFormObject Object;
        // Taken before the keyword, so errors about the object point at its header line.
        Object.Line = FLine;
        std::string Keyword = ReadIdent();
        if (LowerCase(Keyword) != "object")
            Fail("\"object\" was expected, found \"" + Keyword + "\"");
        // The depth is decremented only on success; any failure throws out of the whole parse.
        if (++FDepth > 64)
            Fail("objects nested too deeply");
        SkipSpaces();
        Object.Name = ReadIdent();
        SkipSpaces();
        if (Peek() != ':')
            Fail("':' and a class name were expected after object " + Object.Name);
        Advance();
        SkipSpaces();
        Object.ClassName = ReadIdent();
        ExpectLineEnd();
        for (;;) {
            SkipBlank();
            if (AtEnd())
                Fail("object " + Object.Name + " has no \"end\"");
            int Line = FLine;
            // Position and line are saved together so a nested object can be rewound and reread
            // whole by the recursive call, which expects its own "object" keyword.
            size_t Start = FPos;
            std::string Word = ReadDottedName();
            if (LowerCase(Word) == "end") {
                ExpectLineEnd();
                break;
            }
            if (LowerCase(Word) == "object") {
                FPos = Start;
                FLine = Line;
                Object.Children.push_back(ParseObject());
                continue;
            }
            SkipSpaces();
            if (Peek() != '=')
                Fail("'=' was expected after " + Object.Name + "." + Word);
            Advance();
            SkipSpaces();
            TFormProperty Property;
            Property.Name = Word;
            Property.Line = Line;
            // Where reads like "Label1.Caption" and names the property in error messages.
            Property.Value = ParseValue(Object.Name + "." + Word);
            ExpectLineEnd();
            Object.Properties.push_back(std::move(Property));
        }
        --FDepth;
        return Object;
    }

    TFormValue ParseValue(const std::string& Where) {
        TFormValue Value;
        char C = Peek();
        if (C == '\'' || C == '#') {
            Value.Kind = TFormValueKind::String;
            Value.Text = ParseString(Where);
        } else if (IsDigit(C) || C == '-' || C == '+') {
            ParseNumber(Value, Where);
        } else if (C == '$') {
            ParseHexInteger(Value, Where);
        } else if (IsIdentStart(C)) {
            Value.Kind = TFormValueKind::Identifier;
            Value.Text = ReadDottedName();
        } else if (C == '[') {
            Value.Kind = TFormValueKind::Set;
            ParseSet(Value, Where);
        } else if (C == '{') {
            Value.Kind = TFormValueKind::Binary;
            Value.Text = ParseBinary(Where);
        } else {
            Fail("malformed value of " + Where);
        }
        return Value;
    }

    // 'text', #13 char codes and their juxtaposition; "+" at a line's end continues the string.
    std::string ParseString(const std::string& Where) {
        std::string Result;
        for (;;) {
            // A quoted part; a doubled quote stands for one quote, so 'it''s' gives it's. A lone
            // quote followed by anything else ends the part.
            if (Peek() == '\'') {
                Advance();
                for (;;) {
                    // A quoted part cannot cross a line break; longer text is joined with '+'
                    // instead.
                    if (AtEnd() || Peek() == '\n' || Peek() == '\r')
                        Fail("unterminated string in " + Where);
                    if (Peek() == '\'') {
                        Advance();
                        if (Peek() != '\'')
                            break;
                    }
                    Result += Peek();
                    Advance();
                }
            } else if (Peek() == '#') {
                Advance();
                if (!IsDigit(Peek()))
                    Fail("a character code was expected after '#' in " + Where);
                std::uint32_t Code = 0;
                while (IsDigit(Peek())) {
                    // Checked after each digit, so Code is at most 0x10FFFF before multiplying and
                    // Code * 10 + 9 cannot overflow 32 bits.
                    Code = Code * 10 + (Peek() - '0');
                    if (Code > 0x10FFFF)
                        Fail("character code above 1114111 in " + Where);
                    Advance();
                }
                // Codes up to 255 are the bytes they always were; a form holding any other
                // character has it as its code, kept here as UTF-8.
                if (Code <= 255)
                    Result += static_cast<char>(Code);
                else if (Code >= 0xD800 && Code <= 0xDFFF)
                    Fail("character code of a surrogate in " + Where);
                else
                    Result += CodePointToUtf8(Code);
            } else {
                // Neither quote nor '#': looks past spaces for '+'. Example: 'ab' + then 'cd' on
                // the next line gives abcd. Without a '+' the position is rewound, so the spaces
                // are left for ExpectLineEnd.
                size_t SavePos = FPos;
                int SaveLine = FLine;
                SkipSpaces();
                if (Peek() == '+') {
                    Advance();
                    SkipBlank();
                    if (Peek() != '\'' && Peek() != '#')
                        Fail("a string was expected after '+' in " + Where);
                    continue;
                }
                FPos = SavePos;
                FLine = SaveLine;
                return Result;
            }
        }
    }

    // First checks the shape by scanning, then converts the whole span; a fraction or an exponent
    // makes it a Float.
    void ParseNumber(TFormValue& Value, const std::string& Where) {
        size_t Start = FPos;
        if (Peek() == '-' || Peek() == '+')
            Advance();
        if (!IsDigit(Peek()))
            Fail("malformed number in " + Where);
        bool IsFloat = false;
        while (IsDigit(Peek()))
            Advance();
        if (Peek() == '.') {
            IsFloat = true;
            Advance();
            if (!IsDigit(Peek()))
                Fail("malformed number in " + Where);
            while (IsDigit(Peek()))
                Advance();
        }
        if (Peek() == 'e' || Peek() == 'E') {
            IsFloat = true;
            Advance();
            if (Peek() == '-' || Peek() == '+')
                Advance();
            if (!IsDigit(Peek()))
                Fail("malformed number in " + Where);
            while (IsDigit(Peek()))
                Advance();
        }
        // Rejects trailing name characters, as in 12px or 1e5x.
        if (IsIdentChar(Peek()))
            Fail("malformed number in " + Where);
        std::string Digits = FText.substr(Start, FPos - Start);
        // errno is reset because strtod and strtoll set ERANGE only on overflow. Example:
        // 99999999999999999999 fails as out of range.
        errno = 0;
        if (IsFloat) {
            Value.Kind = TFormValueKind::Float;
            Value.Float = std::strtod(Digits.c_str(), nullptr);
        } else {
            Value.Kind = TFormValueKind::Integer;
            Value.Integer = std::strtoll(Digits.c_str(), nullptr, 10);
        }
        if (errno == ERANGE)
            Fail("number out of range in " + Where);
    }

    // At most 16 hex digits fit 64 bits. The cast to int64_t makes values with the top bit set
    // negative, so $FFFFFFFFFFFFFFFF reads as -1.
    void ParseHexInteger(TFormValue& Value, const std::string& Where) {
        Advance();
        uint64_t N = 0;
        int Count = 0;
        for (int D; (D = HexDigit(Peek())) >= 0; Advance()) {
            if (++Count > 16)
                Fail("number out of range in " + Where);
            N = N * 16 + static_cast<uint64_t>(D);
        }
        if (Count == 0 || IsIdentChar(Peek()))
            Fail("malformed number in " + Where);
        Value.Kind = TFormValueKind::Integer;
        Value.Integer = static_cast<int64_t>(N);
    }

    // [] is the empty set; items are identifiers separated by commas and may span lines, so [a,]
    // fails.
    void ParseSet(TFormValue& Value, const std::string& Where) {
        Advance();
        SkipBlank();
        if (Peek() == ']') {
            Advance();
            return;
        }
        for (;;) {
            SkipBlank();
            if (!IsIdentStart(Peek()))
                Fail("malformed set in " + Where);
            Value.Items.push_back(ReadIdent());
            SkipBlank();
            if (Peek() == ',') {
                Advance();
                continue;
            }
            if (Peek() == ']') {
                Advance();
                return;
            }
            Fail("malformed set in " + Where);
        }
    }

    // { hex digits in pairs, spread over any number of lines }
    std::string ParseBinary(const std::string& Where) {
        Advance();
        std::string Bytes;
        int High = -1;
        for (;;) {
            SkipBlank();
            if (AtEnd())
                Fail("binary data of " + Where + " has no closing '}'");
            if (Peek() == '}') {
                Advance();
                break;
            }
            int D = HexDigit(Peek());
            if (D < 0)
                Fail("malformed binary data in " + Where);
            Advance();
            // Digits are paired regardless of blanks or line breaks between them, so {0 A} gives
            // one byte, 10.
            if (High < 0) {
                High = D;
            } else {
                Bytes += static_cast<char>(High * 16 + D);
                High = -1;
            }
        }
        // An unpaired last digit is an error rather than being dropped.
        if (High >= 0)
            Fail("binary data of " + Where + " has an odd number of hex digits");
        return Bytes;
    }
};

} // namespace

TFormObject ParseFormText(const std::string& Text) {
    return TFormTextParser(Text).ParseDocument();
}

// Strings are quoted raw and sets joined with ", ", so a value reads naturally inside a message.
std::string DescribeFormValue(const TFormValue& Value) {
    switch (Value.Kind) {
    case TFormValueKind::Integer:
        return "integer " + std::to_string(Value.Integer);
    case TFormValueKind::Float:
        return "number " + FloatToFixedStr(Value.Float);
    case TFormValueKind::String:
        return "string '" + Value.Text + "'";
    case TFormValueKind::Identifier:
        return "identifier " + Value.Text;
    case TFormValueKind::Set: {
        std::string S = "set [";
        for (size_t I = 0; I < Value.Items.size(); ++I)
            S += (I ? ", " : "") + Value.Items[I];
        return S + "]";
    }
    case TFormValueKind::Binary:
        return "binary data of " + std::to_string(Value.Text.size()) + " bytes";
    }
    // Reached only for a Kind outside the listed enumerators.
    return "value";
}
