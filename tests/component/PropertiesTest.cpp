// Construction, published properties and their write rules, and the placement of the label.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "CheckNewUpdates.h"
#include "winapi/FakeLog.h"
#include "winapi/WinApi.h"

namespace {

using Winapi::Fake::TCall;

// Every test starts and ends with an empty fake log, so each log assertion sees only the calls
// that test made.
class CnuFixture : public testing::Test {
protected:
    void SetUp() override { Winapi::Fake::Reset(); }
    void TearDown() override { Winapi::Fake::Reset(); }
};

using PropertiesTest = CnuFixture;

// Compares the class's published properties with the expected list pair by pair. Names must come
// in this order, and each value read back by name through GetPublishedProperty must equal the
// listed default.
TEST_F(PropertiesTest, DefaultsInTheStoredOrder) {
    TCheckNewUpdates Cnu(nullptr);
    const std::vector<std::pair<std::string, TPublishedValue>> Expected = {
        {"CNU_Server", std::string("updates.korvan.example/checknewupdates.php")},
        {"CNU_SoftwareName", std::string("Software1")},
        {"CNU_LicenceName", std::string("public")},
        {"CNU_MajorVersion", std::int64_t(1)},
        {"CNU_MinorVersion", std::int64_t(0)},
        {"CNU_Probability", std::int64_t(1)},
        {"CNU_ID", std::string("data.cnu")},
        {"CNU_CheckMaxTimeIntervalInDays", 0.0},
        {"CNU_Visible", true},
        {"visible", true},
        {"CNU_PublicKey", std::string()},
        {"CNU_UseSystemProxy", false},
        {"CNU_UseHttps", false},
        {"CNU_UseUserLanguages", false},
    };
    // The size is asserted first so the index loop cannot run past a shorter list.
    const auto& Own = TCheckNewUpdates::ClassPublished().Properties;
    ASSERT_EQ(Own.size(), Expected.size());
    for (std::size_t I = 0; I < Expected.size(); ++I) {
        EXPECT_EQ(Own[I].Name, Expected[I].first);
        EXPECT_EQ(GetPublishedProperty(Cnu, Expected[I].first), Expected[I].second)
            << Expected[I].first;
    }
    // A new component is 100 by 50.
    EXPECT_EQ(Cnu.Width(), 100);
    EXPECT_EQ(Cnu.Height(), 50);
    // Construction makes no window and touches none.
    EXPECT_FALSE(Cnu.HandleAllocated());
    EXPECT_TRUE(Winapi::Fake::Log().empty());
}

// The label lives inside the component: owned and parented by it, centred and auto-sized, with a
// three-line caption whose lines are joined by CR LF.
TEST_F(PropertiesTest, PlaceholderLabel) {
    TCheckNewUpdates Cnu(nullptr);
    TLabel* L = Cnu.Label();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(L->Owner(), &Cnu);
    EXPECT_EQ(L->Parent(), &Cnu);
    EXPECT_EQ(L->Alignment(), taCenter);
    EXPECT_TRUE(L->AutoSize());
    EXPECT_EQ(L->Caption(), "Check New Updates\r\nhttps://korvan.example\r\nVer 1.0.0");
}

// Reading Handle makes a window, so deleting the owner must destroy the component too.
// DestroyWindow on that exact handle must be the fake's last recorded call.
TEST_F(PropertiesTest, OwnerDestroysTheComponentAndItsWindow) {
    auto* Owner = new TComponent(nullptr);
    auto* Cnu = new TCheckNewUpdates(Owner);
    Cnu->SetCNU_Visible(false);
    Winapi::HWND Window = Cnu->Handle();
    // The owner counts only the component. The label belongs to the component, as PlaceholderLabel
    // checks.
    ASSERT_EQ(Owner->ComponentCount(), 1);
    delete Owner; // also frees the label: the leak checker of the sanitizer build would tell
    EXPECT_EQ(Winapi::Fake::Log().back(), (TCall{"DestroyWindow", Window, {}, {}}));
}

struct TProbabilityRow {
    const char* Name;
    std::int32_t Written;
    std::int32_t Stored;
};

// Rows print as their names in test listings.
void PrintTo(const TProbabilityRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// Writes below one become one, and everything from one up is kept, the int32 extremes included, so
// neither end overflows.
const TProbabilityRow ProbabilityRows[] = {
    {"zero_becomes_one", 0, 1},
    {"negative_becomes_one", -7, 1},
    {"smallest_becomes_one", std::numeric_limits<std::int32_t>::min(), 1},
    {"one_stays", 1, 1},
    {"five_stays", 5, 5},
    {"largest_stays", std::numeric_limits<std::int32_t>::max(),
     std::numeric_limits<std::int32_t>::max()},
};

class ProbabilityTest : public testing::TestWithParam<TProbabilityRow> {};

// The typed setter and the by-name write, which takes an int64, must clamp the same way.
TEST_P(ProbabilityTest, NeverBelowOne) {
    TCheckNewUpdates Cnu(nullptr);
    Cnu.SetCNU_Probability(GetParam().Written);
    EXPECT_EQ(Cnu.CNU_Probability(), GetParam().Stored);
    // The form reader's way in follows the same rule.
    TCheckNewUpdates Loaded(nullptr);
    SetPublishedProperty(Loaded, "CNU_Probability", std::int64_t(GetParam().Written));
    EXPECT_EQ(Loaded.CNU_Probability(), GetParam().Stored);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProbabilityTest, testing::ValuesIn(ProbabilityRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TBoundsRow {
    const char* Name;
    int Left, Top, Width, Height;
    int LabelTop;
};

// Rows print as their names in test listings.
void PrintTo(const TBoundsRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// The label keeps left 0, the control's width, height 50, and top = Height / 2 - 25. C++ integer
// division truncates toward zero. So 50 gives 0, 31 gives 15 - 25 = -10, 0 gives -25, 51 gives 25
// - 25 = 0, -3 gives -1 - 25 = -26, and 200 gives 75.
const TBoundsRow BoundsRows[] = {
    {"stored_size_covers_the_control", 10, 20, 100, 50, 0},
    {"height_31", 0, 0, 100, 31, -10},
    {"height_0", 0, 0, 80, 0, -25},
    {"odd_height_truncates", 0, 0, 100, 51, 0},
    {"negative_odd_height_truncates_toward_zero", 0, 0, 100, -3, -26},
    {"tall", 5, 5, 300, 200, 75},
};

class BoundsTest : public testing::TestWithParam<TBoundsRow> {};

// The control keeps the bounds as set. The label is placed inside the control, so its Left stays 0
// whatever the control's Left.
TEST_P(BoundsTest, LabelIsAFiftyPixelBandAcrossTheMiddle) {
    const auto& R = GetParam();
    TCheckNewUpdates Cnu(nullptr);
    Cnu.SetBounds(R.Left, R.Top, R.Width, R.Height);
    EXPECT_EQ(Cnu.Left(), R.Left);
    EXPECT_EQ(Cnu.Top(), R.Top);
    EXPECT_EQ(Cnu.Width(), R.Width);
    EXPECT_EQ(Cnu.Height(), R.Height);
    const TLabel* L = Cnu.Label();
    EXPECT_EQ(L->Left(), 0);
    EXPECT_EQ(L->Top(), R.LabelTop);
    EXPECT_EQ(L->Width(), R.Width);
    EXPECT_EQ(L->Height(), 50);
}

INSTANTIATE_TEST_SUITE_P(Rows, BoundsTest, testing::ValuesIn(BoundsRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Setting Height or Width alone by name places the label too. Height 31 gives top 15 - 25 = -10,
// and the label's width follows the 120.
TEST_F(PropertiesTest, SingleBoundsPropertiesAlsoPlaceTheLabel) {
    TCheckNewUpdates Cnu(nullptr);
    SetPublishedProperty(Cnu, "Height", std::int64_t(31));
    SetPublishedProperty(Cnu, "Width", std::int64_t(120));
    EXPECT_EQ(Cnu.Label()->Top(), -10);
    EXPECT_EQ(Cnu.Label()->Width(), 120);
}

struct TVisibleRow {
    const char* Name;
    bool Value;
    int CmdShow;
};

// Rows print as their names in test listings.
void PrintTo(const TVisibleRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const TVisibleRow VisibleRows[] = {{"true_shows", true, Winapi::SW_SHOW},
                                   {"false_hides", false, Winapi::SW_HIDE}};

class CnuVisibleTest : public testing::TestWithParam<TVisibleRow> {
protected:
    void SetUp() override { Winapi::Fake::Reset(); }
};

// Setting CNU_Visible on a component whose form has no window makes exactly three fake calls in
// order. First the form's window is created, then the component's with the form's handle as
// parent. Last comes ShowWindow with SW_SHOW or SW_HIDE.
TEST_P(CnuVisibleTest, MakesMissingWindowsParentsFirstThenShowsOrHides) {
    TWinControl Form(nullptr);
    auto* Cnu = new TCheckNewUpdates(&Form);
    Cnu->SetParent(&Form);
    Cnu->SetCNU_Visible(GetParam().Value);
    EXPECT_EQ(Cnu->CNU_Visible(), GetParam().Value);
    ASSERT_TRUE(Form.HandleAllocated());
    ASSERT_TRUE(Cnu->HandleAllocated());
    const auto& Log = Winapi::Fake::Log();
    ASSERT_EQ(Log.size(), 3u);
    EXPECT_EQ(Log[0].Kind, "CreateWindow");
    EXPECT_EQ(Log[0].Owner, Form.Handle());
    EXPECT_EQ(Log[1].Kind, "CreateWindow");
    EXPECT_EQ(Log[1].Owner, Cnu->Handle());
    // The first number recorded with a window creation is the parent handle.
    EXPECT_EQ(Log[1].Numbers.at(0), reinterpret_cast<std::intptr_t>(Form.Handle())) << "parent";
    EXPECT_EQ(Log[2], (TCall{"ShowWindow", Cnu->Handle(), {}, {GetParam().CmdShow}}));
    // The ordinary visibility is a different thing and stays as it was.
    EXPECT_TRUE(Cnu->Visible());
}

INSTANTIATE_TEST_SUITE_P(Rows, CnuVisibleTest, testing::ValuesIn(VisibleRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Lower-case visible is the control's ordinary Visible, not CNU_Visible, and it makes no
// ShowWindow call.
TEST_F(PropertiesTest, LowerCaseVisibleIsTheOrdinaryVisibility) {
    TCheckNewUpdates Cnu(nullptr);
    SetPublishedProperty(Cnu, "visible", false);
    EXPECT_FALSE(Cnu.Visible());
    EXPECT_TRUE(Cnu.CNU_Visible());
    EXPECT_TRUE(Winapi::Fake::CallsOf("ShowWindow").empty());
}

// The by-name write turns an int64 into the interval's double. It accepts the whole uint32 range
// for versions but throws EPropertyError one past the top or below zero. It also throws for a
// number given to a text property and for an unknown name. A refused write leaves the stored value
// as it was.
TEST_F(PropertiesTest, FormReaderValuesOfTheWrongKindOrRangeAreRefused) {
    TCheckNewUpdates Cnu(nullptr);
    SetPublishedProperty(Cnu, "CNU_CheckMaxTimeIntervalInDays", std::int64_t(7));
    EXPECT_EQ(Cnu.CNU_CheckMaxTimeIntervalInDays(), 7.0);
    SetPublishedProperty(Cnu, "CNU_MajorVersion", std::int64_t(4294967295));
    EXPECT_EQ(Cnu.CNU_MajorVersion(), 4294967295u);
    EXPECT_THROW(SetPublishedProperty(Cnu, "CNU_MajorVersion", std::int64_t(4294967296)),
                 EPropertyError);
    EXPECT_THROW(SetPublishedProperty(Cnu, "CNU_MinorVersion", std::int64_t(-1)), EPropertyError);
    EXPECT_THROW(SetPublishedProperty(Cnu, "CNU_Server", std::int64_t(1)), EPropertyError);
    EXPECT_THROW(SetPublishedProperty(Cnu, "CNU_Nothing", true), EPropertyError);
    EXPECT_EQ(Cnu.CNU_Server(), "updates.korvan.example/checknewupdates.php");
}

} // namespace
