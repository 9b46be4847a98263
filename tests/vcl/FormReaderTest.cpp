// The form reader: children made in order through the class registry, values applied in order
// through the published setters, fields and handlers bound by name, and every fault named.
#include "vcl/FormReader.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Published.h"
#include "vcl/StdCtrls.h"
#include "winapi/FakeLog.h"

#include <gtest/gtest.h>

namespace {

// A form class of our own, read from text instead of a resource.
class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* AOwner) : TForm(AOwner) {}
    TLabel* Label1 = nullptr;
    TTimer* Timer1 = nullptr;
    int Ticks = 0;

    // The reader resolves an event value such as "OnTimer = Timer1Timer" through this. The lambda
    // captures this, so it is usable only while the form lives. Any other name yields nullptr,
    // which the reader reports as "has no published handler" (UnknownHandler row).
    TNotifyEvent MethodAddress(const std::string& AName) override {
        if (AName == "Timer1Timer")
            return [this](TComponent*) { ++Ticks; };
        return nullptr;
    }
    // Called with each child's name to bind the form's field. It returns false for names without a
    // field, such as Image1, which is then only a component. Bind's EPropertyError comes back as
    // an EFormError naming the object (FieldOfOtherClass row).
    bool SetPublishedField(const std::string& AName, TComponent* Component) override {
        if (AName == "Label1")
            return Bind(Label1, Component);
        if (AName == "Timer1")
            return Bind(Timer1, Component);
        return false;
    }

private:
    template <typename T> bool Bind(T*& Field, TComponent* Component) {
        // dynamic_cast yields nullptr for a component of another class, for example a TTimer named
        // Label1, so the field is left null before the throw.
        Field = dynamic_cast<T*>(Component);
        if (!Field)
            throw EPropertyError("field class does not fit");
        return true;
    }
};

// The class named here must match the class passed to ReadComponent;
// RefusesAFormFileOfAnotherClass shows a mismatch is refused.
const char* const Header = "object Form1: TTestForm\n";

class FormReader : public ::testing::Test {
protected:
    // Clears the fake's call log, so that CallsOf sees only this test's calls.
    void SetUp() override { Winapi::Fake::Reset(); }
    void TearDown() override { delete Form; }
    // Form is assigned before reading, so a read that throws still leaves the form for TearDown to
    // delete.
    void Read(const std::string& Text) {
        Form = new TTestForm(nullptr);
        ReadComponent(*Form, "TTestForm", Text);
    }
    TTestForm* Form = nullptr;
};

TEST_F(FormReader, MakesChildrenInOrderAndAppliesValuesInOrder) {
    Read(std::string(Header) + "  ClientWidth = 300\n"
                               "  Font.Height = -13\n"
                               "  object Label1: TLabel\n"
                               "    Left = 200\n"
                               "    Width = 50\n"
                               "    Alignment = taRightJustify\n"
                               "    Caption = 'ab'\n"
                               "  end\n"
                               "  object Image1: TImage\n"
                               "  end\n"
                               "  object Timer1: TTimer\n"
                               "    Interval = 100\n"
                               "    OnTimer = Timer1Timer\n"
                               "  end\n"
                               "end\n");
    EXPECT_EQ(Form->Name(), "Form1");
    EXPECT_EQ(Form->ClientWidth(), 300);
    // Image1 is counted although the form has no field for it: every object in the text becomes a
    // component, in file order.
    ASSERT_EQ(Form->ComponentCount(), 3);
    EXPECT_EQ(Form->Components(0)->Name(), "Label1");
    EXPECT_EQ(Form->Components(1)->Name(), "Image1");
    EXPECT_EQ(Form->Components(2)->Name(), "Timer1");
    ASSERT_NE(Form->Label1, nullptr);
    EXPECT_EQ(Form->Label1->Parent(), Form);
    // The caption came after the alignment, so the label grew from its right edge, in the
    // form's font (passed on because the label keeps ParentFont).
    EXPECT_EQ(Form->Label1->Left() + Form->Label1->Width(), 250);
    EXPECT_EQ(Form->Label1->Font().Height, -13);
    ASSERT_NE(Form->Timer1, nullptr);
    EXPECT_EQ(Form->Timer1->Interval(), 100u);
    ASSERT_TRUE(Form->Timer1->OnTimer());
    // Calling the handler with the timer as sender must bump Ticks exactly once, which shows the
    // bound handler is the form's own lambda.
    Form->Timer1->OnTimer()(Form->Timer1);
    EXPECT_EQ(Form->Ticks, 1);
    // The system timer starts once the handler is there, not before.
    auto Timers = Winapi::Fake::CallsOf("SetTimer");
    ASSERT_EQ(Timers.size(), 1u);
    // The second recorded number of the SetTimer call is the interval, 100.
    EXPECT_EQ(Timers[0].Numbers.at(1), 100);
}

struct TFaultRow {
    const char* Name;
    const char* Body;
    int Line;
    const char* Fragment;
};

// Rows print as their names in failure messages.
void PrintTo(const TFaultRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// Reuses the fixture, so each row gets a fresh fake log and TearDown deletes a form whose read
// failed part-way.
class FormReaderFaults : public FormReader, public ::testing::WithParamInterface<TFaultRow> {};

TEST_P(FormReaderFaults, AreNamed) {
    const TFaultRow& Row = GetParam();
    try {
        Read(std::string(Header) + Row.Body + "end\n");
        FAIL() << "no error";
    } catch (const EFormError& E) {
        EXPECT_EQ(E.Line(), Row.Line) << E.what();
        EXPECT_NE(std::string(E.what()).find(Row.Fragment), std::string::npos) << E.what();
    }
}

const TFaultRow FaultRows[] = {
    {"UnknownClass", "  object Label1: TLabelX\n  end\n", 2,
     "object Label1: unknown class TLabelX"},
    {"UnknownProperty", "  object Label1: TLabel\n    Colour = clRed\n  end\n", 3,
     "Label1.Colour: unknown property of class TLabel"},
    {"UnknownFormProperty", "  Captions = 'x'\n", 2, "Form1.Captions: unknown property"},
    {"UnknownHandler", "  object Timer1: TTimer\n    OnTimer = Timer1Tick\n  end\n", 3,
     "Timer1.OnTimer: Form1 has no published handler Timer1Tick"},
    {"HandlerNotIdentifier", "  object Timer1: TTimer\n    OnTimer = 'Timer1Timer'\n  end\n", 3,
     "Timer1.OnTimer: property value is not an event handler"},
    {"UnknownColour", "  object Label1: TLabel\n    Font.Color = clGrey\n  end\n", 3,
     "Label1.Font.Color: not a colour: \"clGrey\""},
    {"WrongKind", "  Left = 'ten'\n", 2, "Form1.Left: property value is not an integer"},
    // A number is named as printf's "%f" writes it: six decimals, ties to even, every digit.
    {"NumberNamed", "  Left = 2.5\n", 2, "not an integer (number 2.500000)"},
    {"NumberNamedTieToEven", "  Left = 0.0078125\n", 2, "(number 0.007812)"},
    {"NumberNamedWhole", "  Left = 1e22\n", 2, "(number 10000000000000000000000.000000)"},
    {"NotBoolean", "  object Label1: TLabel\n    AutoSize = Yes\n  end\n", 3,
     "Label1.AutoSize: True or False expected"},
    {"OutOfRange", "  Left = 3000000000\n", 2, "Form1.Left: integer property value out of range"},
    {"UnknownEnum", "  BorderStyle = bsThin\n", 2, "Form1.BorderStyle: not a border style"},
    {"UnknownSetMember", "  BorderIcons = [biHelp]\n", 2, "Form1.BorderIcons: not a border icon"},
    {"NegativeInterval", "  object Timer1: TTimer\n    Interval = -1\n  end\n", 3,
     "Timer1.Interval: unsigned property value out of range"},
    {"PictureOfUnknownClass",
     "  object Image1: TImage\n    Picture.Data = {0A54424954"
     "4D4150494D470000000000}\n  end\n",
     3, "Image1.Picture.Data: unknown picture class"},
    {"PictureNotJpeg",
     "  object Image1: TImage\n    Picture.Data = {0A544A504547496D616765020000004142}\n  end\n", 3,
     "Image1.Picture.Data: picture data is not a JPEG image"},
    {"PictureSizeMismatch",
     "  object Image1: TImage\n    Picture.Data = {0A544A504547496D61676509000000FFD8}\n  end\n", 3,
     "does not match"},
    {"FieldOfOtherClass", "  object Label1: TTimer\n  end\n", 2,
     "object Label1: field class does not fit"},
    {"DuplicateName", "  object Image1: TImage\n  end\n  object Image1: TImage\n  end\n", 4,
     "object Image1 appears twice"},
    {"ParseError", "  Left = \n", 2, "malformed value of Form1.Left"},
};

INSTANTIATE_TEST_SUITE_P(Rows, FormReaderFaults, ::testing::ValuesIn(FaultRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Values read back through GetPublishedProperty as strings. A colour given in hex returns as the
// same eight hex digits, and a named colour returns by its name.
TEST_F(FormReader, ColoursReadBackByNameOrInHex) {
    Read(std::string(Header) + "  Color = $00FF8000\n  object Label1: TLabel\n" +
         "    Font.Color = clGray\n  end\nend\n");
    EXPECT_EQ(AsString(GetPublishedProperty(*Form, "Color")), "$00FF8000");
    EXPECT_EQ(AsString(GetPublishedProperty(*Form->Label1, "Font.Color")), "clGray");
}

TEST_F(FormReader, RefusesAFormFileOfAnotherClass) {
    Form = new TTestForm(nullptr);
    // The text's class TForm2 differs from the expected TTestForm, so the read must throw; the
    // form stays assigned for TearDown to delete.
    EXPECT_THROW(ReadComponent(*Form, "TTestForm", "object Form1: TForm2\nend\n"), EFormError);
}

} // namespace
