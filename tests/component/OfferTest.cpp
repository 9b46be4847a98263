// The offer, and how the check hands the server's answer to it, against the recording fake.
#include <gtest/gtest.h>

#include "ScriptedCnu.h"
#include "TempFolder.h"
#include "rtl/PathsTesting.h"
#include "winapi/FakeLog.h"
#include "winapi/WinApi.h"

namespace {

using Winapi::Fake::TCall;
// Which message box a row expects: none, one with yes and no buttons, or an information box. The
// kind also picks the style flags expected in the recorded call below.
enum TShown { Nothing, YesNoBox, InfoBox };

// One offer case: the answer text given to CNU_Offer, the button the fake message box returns, and
// the box and shell call that must follow. Name also becomes the instance's name, so it must be
// unique and made only of letters, digits and underscores.
struct TOfferRow {
    const char* Name;
    std::string Answer;
    int Button; // what the user presses
    TShown Box; // the box shown, with Message as its text
    std::string Message;
    bool Opens; // whether Target goes to the shell
    std::string Target;
};

// Rows print as their names in test listings.
void PrintTo(const TOfferRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// The box and the shell call depend on the answer's fields. A box appears only for a status of
// exactly OK followed by at least three more '~' fields. A mode other than exactly MB_YESNO,
// whether empty, lower-case or ending in CR LF, gives the information box, which opens its target
// whatever button comes back. The yes/no box opens its target only on IDYES. Fields after the
// fourth are ignored.
const TOfferRow OfferRows[] = {
    {"no", "NO", Winapi::IDYES, Nothing, "", false, ""},
    {"empty", "", Winapi::IDYES, Nothing, "", false, ""},
    {"yes_no_answered_yes_opens", "OK~page~Hello~MB_YESNO", Winapi::IDYES, YesNoBox, "Hello", true,
     "page"},
    {"yes_no_answered_no_does_nothing_more", "OK~page~Hello~MB_YESNO", Winapi::IDNO, YesNoBox,
     "Hello", false, ""},
    {"yes_no_closed_does_nothing_more", "OK~page~Hello~MB_YESNO", Winapi::IDCANCEL, YesNoBox,
     "Hello", false, ""},
    {"information_then_opens", "OK~page~Hello~INFO", Winapi::IDOK, InfoBox, "Hello", true, "page"},
    {"empty_mode_informs", "OK~page~Hello~", Winapi::IDOK, InfoBox, "Hello", true, "page"},
    {"three_fields_show_nothing", "OK~page~Hello", Winapi::IDYES, Nothing, "", false, ""},
    {"status_is_case_sensitive", "ok~a~b~MB_YESNO", Winapi::IDYES, Nothing, "", false, ""},
    {"status_is_not_trimmed", "OK ~a~b~MB_YESNO", Winapi::IDYES, Nothing, "", false, ""},
    {"mode_is_case_sensitive", "OK~a~b~mb_yesno", Winapi::IDNO, InfoBox, "b", true, "a"},
    {"trailing_crlf_is_part_of_the_mode", "OK~page~Hello~MB_YESNO\r\n", Winapi::IDNO, InfoBox,
     "Hello", true, "page"},
    {"empty_target_goes_to_the_shell", "OK~~Hello~MB_YESNO", Winapi::IDYES, YesNoBox, "Hello", true,
     ""},
    {"later_fields_ignored", "OK~page~Hello~MB_YESNO~x~y", Winapi::IDYES, YesNoBox, "Hello", true,
     "page"},
};

// Resetting the fake before and after each row keeps one row's recorded calls out of the next.
class OfferTest : public testing::TestWithParam<TOfferRow> {
protected:
    void SetUp() override { Winapi::Fake::Reset(); }
    void TearDown() override { Winapi::Fake::Reset(); }
};

// Offers the row's answer from a component parented to a form. The fake's recorded MessageBoxA and
// ShellExecuteA calls must match exactly what the row predicts.
TEST_P(OfferTest, ShowsAndOpensAsTheAnswerSays) {
    const auto& R = GetParam();
    TWinControl Form(nullptr);
    auto* Cnu = new TCheckNewUpdates(&Form);
    Cnu->SetParent(&Form);
    Cnu->SetCNU_SoftwareName("KorVAN"); // the caption keeps its case
    Winapi::Fake::SetMessageBoxAnswer(R.Button);
    Cnu->CNU_Offer(R.Answer);

    // Owned by the component's own window, not its form's.
    Winapi::HWND Own = Cnu->Handle();
    // Expected calls, box first: the message and the software name as caption, with one flag value
    // for yes/no and another for information. Then the shell open, with null parameters and
    // directory and SW_SHOW.
    std::vector<TCall> Want;
    if (R.Box != Nothing)
        Want.push_back(
            {"MessageBoxA", Own, {R.Message, "KorVAN"}, {R.Box == YesNoBox ? 0x44 : 0x40}});
    if (R.Opens)
        Want.push_back({"ShellExecuteA",
                        Own,
                        {"open", R.Target, Winapi::Fake::NullText, Winapi::Fake::NullText},
                        {Winapi::SW_SHOW}});
    // Got is gathered kind by kind, all boxes before all shell calls, so it matches Want's order
    // only by kind. The real order across kinds is checked on the whole log just below.
    std::vector<TCall> Got = Winapi::Fake::CallsOf("MessageBoxA");
    for (const TCall& C : Winapi::Fake::CallsOf("ShellExecuteA"))
        Got.push_back(C);
    // The shell call follows the box in the one log.
    if (R.Box != Nothing && R.Opens) {
        // The log also holds window creations, so only its last two entries are checked. At least
        // two must exist before indexing back from the end.
        const auto& Log = Winapi::Fake::Log();
        ASSERT_GE(Log.size(), 2u);
        EXPECT_EQ(Log[Log.size() - 2].Kind, "MessageBoxA");
        EXPECT_EQ(Log.back().Kind, "ShellExecuteA");
    }
    // The size is asserted first so the loop cannot read past either vector. Describe prints the
    // recorded call when one differs.
    ASSERT_EQ(Got.size(), Want.size());
    for (std::size_t I = 0; I < Want.size(); ++I)
        EXPECT_EQ(Got[I], Want[I]) << Winapi::Fake::Describe(Got[I]);
}

// Instances are named from each row's Name, which is why names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, OfferTest, testing::ValuesIn(OfferRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The check with a due stamp (interval 0, probability 1): every call queries.
struct TCheckOfferRow {
    const char* Name;
    std::string ServerAnswer;
    bool ShowDialogs;
    const char* FailingCall;        // a faked call that throws, or nullptr
    std::vector<std::string> Calls; // kinds of the faked calls, in order
};

// Rows print as their names in test listings.
void PrintTo(const TCheckOfferRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// Nothing at all is logged, not even a window, when dialogs are off or the answer is NO or empty.
// With dialogs on, an offer first creates the component's window, then the box, then the shell
// call. A throwing call stops the calls after it: no shell call after a failed box, nothing after
// a failed window. The failure still never leaves CNU_Check.
const TCheckOfferRow CheckOfferRows[] = {
    {"dialogs_off_shows_nothing_and_returns_the_text", "OK~page~Hello~INFO", false, nullptr, {}},
    {"dialogs_on_offers",
     "OK~page~Hello~INFO",
     true,
     nullptr,
     {"CreateWindow", "MessageBoxA", "ShellExecuteA"}},
    {"no_offers_nothing", "NO", true, nullptr, {}},
    {"empty_answer_is_returned_and_offers_nothing", "", true, nullptr, {}},
    {"failing_message_box_is_swallowed",
     "OK~page~Hello~INFO",
     true,
     "MessageBoxA",
     {"CreateWindow", "MessageBoxA"}},
    {"failing_shell_is_swallowed",
     "OK~page~Hello~INFO",
     true,
     "ShellExecuteA",
     {"CreateWindow", "MessageBoxA", "ShellExecuteA"}},
    {"failing_window_is_swallowed", "OK~page~Hello~INFO", true, "CreateWindow", {}},
};

// The module file name points at launcher.exe in a temporary folder, so any path the component
// derives from it falls inside that folder. TearDown clears it so later tests see no leftover
// path.
class CheckOfferTest : public testing::TestWithParam<TCheckOfferRow> {
protected:
    void SetUp() override {
        Winapi::Fake::Reset();
        SetModuleFileNameForTests(Folder / "launcher.exe");
    }
    void TearDown() override {
        SetModuleFileNameForTests("");
        Winapi::Fake::Reset();
    }
    // Members are built before SetUp runs, so Folder already exists when SetUp uses its path.
    TTempFolder Folder;
};

// Whatever the offer did or failed at, CNU_Check makes exactly one query and returns the server's
// text unchanged. The fake's whole log must hold exactly the row's call kinds, in order.
TEST_P(CheckOfferTest, AnswerIsTheServersTextWhateverTheOfferDid) {
    const auto& R = GetParam();
    TScriptedCnu Cnu(nullptr);
    Cnu.ServerAnswer = R.ServerAnswer;
    if (R.FailingCall)
        Winapi::Fake::FailOn(R.FailingCall);
    // Answer starts as a sentinel, so a check that never writes Answer fails every row, the
    // empty-answer row included.
    std::string Answer = "unset";
    EXPECT_NO_THROW(Cnu.CNU_Check(R.ShowDialogs, Answer));
    EXPECT_EQ(Cnu.Queries.size(), 1u);
    EXPECT_EQ(Answer, R.ServerAnswer);
    std::vector<std::string> Kinds;
    for (const TCall& C : Winapi::Fake::Log())
        Kinds.push_back(C.Kind);
    EXPECT_EQ(Kinds, R.Calls);
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckOfferTest, testing::ValuesIn(CheckOfferRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
