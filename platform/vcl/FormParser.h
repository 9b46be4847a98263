#pragma once
// Reader of the text form description: nested "object Name: TClass" ... "end" blocks, each with
// ordered "Name = value" lines. Pure: text in, a tree of objects out, or EFormError with a line.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class EFormError : public std::runtime_error {
public:
    EFormError(int Line, const std::string& Message);
    int Line() const { return FLine; }

private:
    int FLine;
};

enum class TFormValueKind { Integer, Float, String, Identifier, Set, Binary };

struct TFormValue {
    TFormValueKind Kind = TFormValueKind::Integer;
    int64_t Integer = 0;            // Integer
    double Float = 0;               // Float
    std::string Text;               // String (decoded), Identifier, Binary (raw bytes)
    std::vector<std::string> Items; // Set: its identifiers, in order
};

struct TFormProperty {
    std::string Name; // may be dotted, e.g. "Font.Height"
    TFormValue Value;
    int Line = 0;
};

struct TFormObject {
    std::string Name;
    std::string ClassName;
    int Line = 0;
    std::vector<TFormProperty> Properties; // in the file's order
    std::vector<TFormObject> Children;     // in the file's order
};

// Parses one top-level object; anything but blank space after its "end" is an error.
TFormObject ParseFormText(const std::string& Text);

// Describes a value for error messages, e.g. "integer 5" or "identifier clWhite".
std::string DescribeFormValue(const TFormValue& Value);
