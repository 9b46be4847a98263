// A form shown with poScreenCenter: centred once on the primary display (the fake's is 1024 x
// 768) with its outer size, each coordinate at least 0.
#include "vcl/Forms.h"
#include "winapi/FakeLog.h"

#include <gtest/gtest.h>

namespace {

struct TCentreRow {
    const char* Name;
    TFormBorderStyle BorderStyle;
    int ClientWidth;
    int ClientHeight;
    int Left; // where Show puts the outer frame
    int Top;
};

// Rows print as their names in failure messages.
void PrintTo(const TCentreRow& R, std::ostream* Os) {
    *Os << R.Name;
}

class FormCentre : public ::testing::TestWithParam<TCentreRow> {
protected:
    void SetUp() override { Winapi::Fake::Reset(); }
};

TEST_P(FormCentre, PlacesTheOuterFrame) {
    const TCentreRow& Row = GetParam();
    TForm Form(nullptr);
    Form.SetBorderStyle(Row.BorderStyle);
    Form.SetBorderIcons(0);
    Form.SetClientWidth(Row.ClientWidth);
    Form.SetClientHeight(Row.ClientHeight);
    Form.SetPosition(poScreenCenter);
    Form.SetBounds(192, 114, Form.Width(), Form.Height());
    Form.Show();
    EXPECT_EQ(Form.Left(), Row.Left);
    EXPECT_EQ(Form.Top(), Row.Top);
    EXPECT_TRUE(Form.Visible());
    // Once only: moved afterwards and shown again, it stays where it was put.
    Form.SetVisible(false);
    Form.SetBounds(10, 20, Form.Width(), Form.Height());
    Form.Show();
    EXPECT_EQ(Form.Left(), 10);
    EXPECT_EQ(Form.Top(), 20);
}

// The fake frame: 3 pixels a side, and a caption of 16 pixels (tool window) or 19.
const TCentreRow CentreRows[] = {
    {"ToolWindowSplash", bsToolWindow, 300, 100, (1024 - 306) / 2, (768 - 122) / 2},
    {"NoBorder", bsNone, 300, 100, (1024 - 300) / 2, (768 - 100) / 2},
    {"SingleBorder", bsSingle, 300, 100, (1024 - 306) / 2, (768 - 125) / 2},
    {"WiderThanTheScreen", bsToolWindow, 2000, 100, 0, (768 - 122) / 2},
    {"TallerThanTheScreen", bsToolWindow, 300, 1000, (1024 - 306) / 2, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, FormCentre, ::testing::ValuesIn(CentreRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
