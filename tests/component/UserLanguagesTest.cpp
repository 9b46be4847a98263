// Offers in the user's language: the query's languages parameter, and the UTF-8 answer shown
// and opened through the wide calls, against the recording fake. Natively the user's languages
// come from the locale variables, which each row sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "Languages.h"
#include "ScriptedCnu.h"
#include "SigningKey.h"
#include "TempFolder.h"
#include "locale/UserLanguages.h"
#include "rtl/DateTime.h"
#include "rtl/PathsTesting.h"
#include "winapi/FakeLog.h"
#include "winapi/WinApi.h"

namespace {

using Winapi::Fake::TCall;

// The locale variables for one test, restored after it.
class TLocaleVariables {
public:
    // The variables that can feed the user's languages; FSaved follows this order index by index,
    // so the destructor restores each value to its own name.
    static constexpr const char* Names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    TLocaleVariables() {
        for (const char* Name : Names) {
            const char* Value = std::getenv(Name);
            // nullopt keeps "unset" apart from "set to empty", so the destructor unsets instead of
            // leaving an empty value.
            FSaved.push_back(Value ? std::optional<std::string>(Value) : std::nullopt);
            // Cleared so each row sees only what it sets itself.
            unsetenv(Name);
        }
    }
    ~TLocaleVariables() {
        for (std::size_t I = 0; I < FSaved.size(); ++I) {
            // Overwrite flag 1 replaces whatever value the test set.
            if (FSaved[I])
                setenv(Names[I], FSaved[I]->c_str(), 1);
            else
                unsetenv(Names[I]);
        }
    }
    // setenv copies the value, so Value need not outlive the call.
    void Set(const char* Name, const std::string& Value) { setenv(Name, Value.c_str(), 1); }

private:
    std::vector<std::optional<std::string>> FSaved;
};

// One row: the system's tags in order and the exact parameter LanguagesParameter must build from
// them.
struct TParameterRow {
    const char* Name;
    std::vector<std::string> SystemTags;
    std::string Parameter;
};

// gtest prints the row by its name in failure messages rather than as raw bytes.
void PrintTo(const TParameterRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// 35 letters: the row with 35 letters plus b shows that 36 characters are skipped while 35 are
// kept.
const std::string Tag35(35, 'a');

// The rows show tags kept in order and case, the first of a case-insensitive duplicate winning,
// any tag with a space, &, =, comma, underscore or % skipped whole, and the first letter required.
// Eight is counted over kept tags only: in skipped_tags_do_not_count_towards_eight, 1 and 2 fall
// out for starting with a digit, leaving a to h, exactly eight.
const TParameterRow ParameterRows[] = {
    {"system_order_and_case_kept", {"de-AT", "de", "en-US"}, "de-AT,de,en-US"},
    {"none", {}, ""},
    {"script_and_region", {"zh-Hans-CN", "sr-Latn"}, "zh-Hans-CN,sr-Latn"},
    {"repeat_ignoring_case_skipped", {"de-AT", "DE-at", "de"}, "de-AT,de"},
    {"characters_needing_escapes_skip_the_tag",
     {"de AT", "de&x=1", "de,fr", "de_AT", "x%41", "ja"},
     "ja"},
    {"must_start_with_a_letter", {"-de", "1de", "de"}, "de"},
    {"empty_tag_skipped", {"", "fr"}, "fr"},
    {"longest_tag_kept_longer_skipped", {Tag35 + "b", Tag35}, Tag35},
    {"at_most_eight",
     {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
     "a,b,c,d,e,f,g,h"},
    {"skipped_tags_do_not_count_towards_eight",
     {"1", "2", "a", "b", "c", "d", "e", "f", "g", "h"},
     "a,b,c,d,e,f,g,h"},
    {"only_malformed_tags", {"?", "de AT"}, ""},
};

class LanguagesParameterTest : public testing::TestWithParam<TParameterRow> {};

TEST_P(LanguagesParameterTest, KeepsOnlyTagsThatNeedNoEscaping) {
    EXPECT_EQ(LanguagesParameter(GetParam().SystemTags), GetParam().Parameter);
}

// The name generator gives each instance its row's Name, so a failure points at the row.
INSTANTIATE_TEST_SUITE_P(Rows, LanguagesParameterTest, testing::ValuesIn(ParameterRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(LanguagesParameter, SplitsBackIntoItsTags) {
    EXPECT_EQ(LanguageTags("de-AT,de"), (std::vector<std::string>{"de-AT", "de"}));
    // An empty parameter splits into no tags, not into one empty tag.
    EXPECT_EQ(LanguageTags(""), std::vector<std::string>{});
}

// Only the first subtag decides, without regard to case: arn is not ar, and -he, whose first
// subtag is empty, is not he.
TEST(LanguagesParameter, RightToLeftByTheFirstSubtag) {
    for (const char* Tag : {"he", "he-IL", "ar-EG", "AR", "fa-IR", "ur", "yi", "iw"})
        EXPECT_TRUE(IsRightToLeftLanguage(Tag)) << Tag;
    for (const char* Tag : {"de", "en-US", "ja", "hr", "arn", "", "-he"})
        EXPECT_FALSE(IsRightToLeftLanguage(Tag)) << Tag;
}

// The locale variables as gettext reads them, into tags.
struct TLocaleRow {
    const char* Name;
    // Set in listed order; each name is one of TLocaleVariables::Names, so it is restored after
    // the row.
    std::vector<std::pair<const char*, std::string>> Variables;
    std::vector<std::string> Tags;
};

void PrintTo(const TLocaleRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// Precedence is LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, with an empty LANGUAGE falling
// through. Underscores turn into hyphens and the charset after . and the modifier after @ are cut,
// so de_AT.UTF-8@euro gives de-AT. C and POSIX name no language, and empty list entries are
// skipped.
const TLocaleRow LocaleRows[] = {
    {"language_list_in_order", {{"LANGUAGE", "de_AT:de:en_US"}}, {"de-AT", "de", "en-US"}},
    {"language_before_lang", {{"LANGUAGE", "fr"}, {"LANG", "de_DE.UTF-8"}}, {"fr"}},
    {"lang_with_charset_and_modifier", {{"LANG", "de_AT.UTF-8@euro"}}, {"de-AT"}},
    {"lc_all_before_lc_messages_and_lang",
     {{"LC_ALL", "pl_PL.UTF-8"}, {"LC_MESSAGES", "ru_RU"}, {"LANG", "el_GR"}},
     {"pl-PL"}},
    {"lc_messages_before_lang", {{"LC_MESSAGES", "ru_RU"}, {"LANG", "el_GR"}}, {"ru-RU"}},
    {"c_locale_names_no_language", {{"LANG", "C.UTF-8"}}, {}},
    {"posix_locale_names_no_language", {{"LC_ALL", "POSIX"}}, {}},
    {"empty_language_list_falls_to_lang", {{"LANGUAGE", ""}, {"LANG", "ja_JP.UTF-8"}}, {"ja-JP"}},
    {"empty_entries_skipped", {{"LANGUAGE", ":he::"}}, {"he"}},
    {"nothing_set", {}, {}},
};

class UserLanguagesPosixTest : public testing::TestWithParam<TLocaleRow> {};

TEST_P(UserLanguagesPosixTest, ReadsTheLocaleVariables) {
    // Made first so every locale variable starts unset and is put back when the row ends.
    TLocaleVariables Variables;
    for (const auto& [Name, Value] : GetParam().Variables)
        Variables.Set(Name, Value);
    EXPECT_EQ(Locale::UserLanguages(), GetParam().Tags);
}

INSTANTIATE_TEST_SUITE_P(Rows, UserLanguagesPosixTest, testing::ValuesIn(LocaleRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The component configured as the shipped form has it, with the languages switch as given.
struct TComponent {
    // The component gets Form in its constructor and as its parent, as on a form; the name and
    // server set here fix the URL the tests compare.
    explicit TComponent(bool UseUserLanguages) : Cnu(new TCheckNewUpdates(&Form)) {
        Cnu->SetParent(&Form);
        Cnu->SetCNU_SoftwareName("Korvan");
        Cnu->SetCNU_Server("updates.korvan.example/checknewupdates.php");
        Cnu->SetCNU_UseUserLanguages(UseUserLanguages);
    }
    // Declared before Cnu, so Form is already built when its address is passed to the component.
    TWinControl Form{nullptr};
    TCheckNewUpdates* Cnu;
};

// The query with the switch off: plain http and only the version parameter; the expected URLs
// below are built from it.
const std::string Today =
    "http://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0";

// LANGUAGE is set so the test shows the user's languages are neither sent nor kept while the
// switch is off.
TEST(UserLanguagesQuery, OffSendsTodaysQueryWhateverTheUserReads) {
    TLocaleVariables Variables;
    Variables.Set("LANGUAGE", "de_AT:de");
    TComponent C(false);
    EXPECT_EQ(C.Cnu->CNU_QueryURL(), Today);
    EXPECT_TRUE(C.Cnu->CNU_UserLanguages().empty());
}

TEST(UserLanguagesQuery, OnAppendsTheListAfterTheVersion) {
    TLocaleVariables Variables;
    Variables.Set("LANGUAGE", "de_AT:de:en_US");
    TComponent C(true);
    // The list follows version, joined with commas, with hyphens in place of the variable's
    // underscores.
    EXPECT_EQ(C.Cnu->CNU_QueryURL(), Today + "&languages=de-AT,de,en-US");
    EXPECT_EQ(C.Cnu->CNU_UserLanguages(), (std::vector<std::string>{"de-AT", "de", "en-US"}));
    C.Cnu->SetCNU_UseHttps(true);
    // substr(4) drops "http" from Today, so only the scheme changes and the list stays.
    EXPECT_EQ(C.Cnu->CNU_QueryURL(), "https" + Today.substr(4) + "&languages=de-AT,de,en-US");
}

// C.UTF-8 names no language, so the whole parameter is left out rather than sent empty.
TEST(UserLanguagesQuery, OnWithNoLanguageLeavesTheParameterOut) {
    TLocaleVariables Variables;
    Variables.Set("LANG", "C.UTF-8");
    TComponent C(true);
    EXPECT_EQ(C.Cnu->CNU_QueryURL(), Today);
}

// The offer with the switch on: what the box and the shell get, in UTF-8 as the fake logs them.
struct TWideRow {
    const char* Name;
    std::string Language; // LANGUAGE for the row
    // The server's answer: status, target, message and box kind separated by ~.
    std::string Answer;
    std::string Message; // "" : nothing is offered
    std::string Target;
    unsigned Type;       // the box's flags
    std::string Refusal; // nothing offered: RefusalDetail
};

void PrintTo(const TWideRow& R, std::ostream* Os) {
    *Os << R.Name;
}

constexpr unsigned YesNo = 0x44;
// Added to Type only where the first language reads right to left.
constexpr unsigned RightToLeft = 0x80000 | 0x100000;

// With de:he the first language, de, decides, so no right-to-left flags are set although he
// follows. Byte offsets count within the field, not the whole answer: in overlong, a then \xC0\xAF
// fails at byte 1. Only one leading mark is dropped, so with two the status is not OK and nothing
// is offered, with no refusal detail. Lower-case mb_yesno gives the same type as an INFO answer.
const TWideRow WideRows[] = {
    {"german", "de", "OK~https://korvan.example/de~Neue Version: Übersicht~MB_YESNO",
     "Neue Version: Übersicht", "https://korvan.example/de", YesNo, ""},
    {"polish", "pl", "OK~page~Dostępna jest nowa wersja: zażółć gęślą jaźń~MB_YESNO",
     "Dostępna jest nowa wersja: zażółć gęślą jaźń", "page", YesNo, ""},
    {"russian", "ru", "OK~page~Доступна новая версия~MB_YESNO", "Доступна новая версия", "page",
     YesNo, ""},
    {"greek", "el", "OK~page~Νέα έκδοση~MB_YESNO", "Νέα έκδοση", "page", YesNo, ""},
    {"japanese_and_a_path_outside_the_code_page", "ja",
     "OK~C:\\Programme\\Übersicht 日本\\zevo.exe~新しいバージョンがあります~MB_YESNO",
     "新しいバージョンがあります", "C:\\Programme\\Übersicht 日本\\zevo.exe", YesNo, ""},
    {"hebrew_reads_right_to_left", "he_IL", "OK~page~גרסה חדשה זמינה~MB_YESNO", "גרסה חדשה זמינה",
     "page", YesNo | RightToLeft, ""},
    {"arabic_reads_right_to_left", "ar", "OK~page~يتوفر إصدار جديد~INFO", "يتوفر إصدار جديد",
     "page", 0x40 | RightToLeft, ""},
    {"rtl_by_the_first_language_only", "de:he", "OK~page~שלום~MB_YESNO", "שלום", "page", YesNo, ""},
    {"outside_the_basic_plane", "en", "OK~page~New version \xF0\x9F\x9A\x80~MB_YESNO",
     "New version \xF0\x9F\x9A\x80", "page", YesNo, ""},
    {"byte_order_mark_dropped", "de", "\xEF\xBB\xBFOK~page~Grüße~MB_YESNO", "Grüße", "page", YesNo,
     ""},
    {"only_one_byte_order_mark_dropped", "de", "\xEF\xBB\xBF\xEF\xBB\xBFOK~page~x~MB_YESNO", "",
     "", 0, ""},
    {"overlong", "de", "OK~page~a\xC0\xAF~MB_YESNO", "", "", 0, "message: overlong form at byte 1"},
    {"overlong_three_bytes", "de", "OK~page~\xE0\x80\xAF~MB_YESNO", "", "", 0,
     "message: overlong form at byte 0"},
    {"surrogate", "de", "OK~page~ab\xED\xA0\x80~MB_YESNO", "", "", 0,
     "message: surrogate at byte 2"},
    {"cut_sequence_at_the_end", "de", "OK~page~abc\xE6\x97~MB_YESNO", "", "", 0,
     "message: cut sequence at byte 3"},
    {"cut_sequence_inside", "de", "OK~page~\xE6\x97x~MB_YESNO", "", "", 0,
     "message: cut sequence at byte 0"},
    {"stray_continuation", "de", "OK~page~a\x80~MB_YESNO", "", "", 0,
     "message: stray continuation byte at byte 1"},
    {"above_the_last_character", "de", "OK~page~\xF4\x90\x80\x80~MB_YESNO", "", "", 0,
     "message: above U+10FFFF at byte 0"},
    {"never_a_lead_byte", "de", "OK~page~\xFF~MB_YESNO", "", "", 0, "message: not UTF-8 at byte 0"},
    {"ansi_text_is_no_utf8", "de", "OK~page~Gr\xFC\xDF" "e~MB_YESNO", "", "", 0,
     "message: not UTF-8 at byte 2"},
    {"target_checked_too", "de", "OK~C:\\\xE4.exe~fine~MB_YESNO", "", "", 0,
     "target: cut sequence at byte 3"},
    {"words_still_exact", "de", "OK~page~Hallo~mb_yesno", "Hallo", "page", 0x40, ""},
    {"no_is_nothing", "de", "NO", "", "", 0, ""},
};

class WideOfferTest : public testing::TestWithParam<TWideRow> {
protected:
    // Reset on both sides, so the log holds only this row's calls and none leak into other tests.
    void SetUp() override { Winapi::Fake::Reset(); }
    void TearDown() override { Winapi::Fake::Reset(); }
};

TEST_P(WideOfferTest, ShowsAndOpensTheUtf8Text) {
    const TWideRow& R = GetParam();
    TLocaleVariables Variables;
    Variables.Set("LANGUAGE", R.Language);
    TComponent C(true);
    // A non-ASCII name checks that the caption too reaches the wide box as UTF-8.
    C.Cnu->SetCNU_SoftwareName("Korvan Übersicht");
    // Answering Yes makes the shell call follow the box in rows that offer.
    Winapi::Fake::SetMessageBoxAnswer(Winapi::IDYES);
    C.Cnu->CNU_Offer(R.Answer);

    // The plan is asked again for the same answer, to check the refusal: NotUtf8 exactly when a
    // detail is expected.
    const TOfferPlan Plan = C.Cnu->CNU_OfferPlan(R.Answer);
    EXPECT_EQ(Plan.RefusalDetail, R.Refusal);
    EXPECT_EQ(Plan.Refusal == TOfferPlan::TRefusal::NotUtf8, !R.Refusal.empty());
    std::vector<TCall> Want;
    if (!R.Message.empty()) {
        // Both calls are owned by the component's own window; the shell gets the open verb with no
        // parameters and no folder.
        const Winapi::HWND Own = C.Cnu->Handle();
        Want.push_back({"MessageBoxW", Own, {R.Message, "Korvan Übersicht"}, {R.Type}});
        Want.push_back({"ShellExecuteW",
                        Own,
                        {"open", R.Target, Winapi::Fake::NullText, Winapi::Fake::NullText},
                        {Winapi::SW_SHOW}});
    }
    // Nothing goes through the 8-bit calls.
    ASSERT_EQ(Winapi::Fake::CallsOf("MessageBoxA").size() +
                  Winapi::Fake::CallsOf("ShellExecuteA").size(),
              0u);
    // Box calls are placed before shell calls, in the order Want is built, whatever their real
    // order in the log.
    std::vector<TCall> Got = Winapi::Fake::CallsOf("MessageBoxW");
    for (const TCall& Call : Winapi::Fake::CallsOf("ShellExecuteW"))
        Got.push_back(Call);
    // Checked first so the index loop never reads past Got.
    ASSERT_EQ(Got.size(), Want.size());
    for (std::size_t I = 0; I < Want.size(); ++I)
        EXPECT_EQ(Got[I], Want[I]) << Winapi::Fake::Describe(Got[I]);
}

INSTANTIATE_TEST_SUITE_P(Rows, WideOfferTest, testing::ValuesIn(WideRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A caption byte that is not UTF-8 is read as the character of the same value, so 0xE4 becomes ä,
// while UTF-8 text stays as it is: both spellings give the same caption.
TEST(WideOffer, CaptionOfFormBytesReadAsTheirCharacters) {
    TLocaleVariables Variables;
    TComponent C(true);
    C.Cnu->SetCNU_SoftwareName("Zevo \xE4"); // a form's 'Zevo '#228
    EXPECT_EQ(C.Cnu->CNU_OfferPlan("OK~a~b~INFO").Caption, "Zevo ä");
    C.Cnu->SetCNU_SoftwareName("Zevo ä"); // UTF-8, as a form's #1050-style codes are kept
    EXPECT_EQ(C.Cnu->CNU_OfferPlan("OK~a~b~INFO").Caption, "Zevo ä");
}

// With the switch off the 8-bit path is kept: a leading mark leaves the status not OK, so nothing
// is logged, and ANSI bytes reach the 8-bit calls unchanged.
TEST(WideOffer, OffShowsTheBytesAsToday) {
    TLocaleVariables Variables;
    Variables.Set("LANGUAGE", "he");
    Winapi::Fake::Reset();
    TComponent C(false);
    C.Cnu->CNU_Offer("\xEF\xBB\xBFOK~page~x~INFO");
    EXPECT_TRUE(Winapi::Fake::Log().empty()) << "a mark before OK is no offer without the switch";
    C.Cnu->CNU_Offer("OK~p\xE4~Gr\xFC\xDF" "e~INFO");
    const auto Boxes = Winapi::Fake::CallsOf("MessageBoxA");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Texts[0], "Gr\xFC\xDF" "e");
    // The INFO type without the right-to-left flags, though LANGUAGE is he: those come only with
    // the switch on.
    EXPECT_EQ(Boxes[0].Numbers[0], 0x40);
    ASSERT_EQ(Winapi::Fake::CallsOf("ShellExecuteA").size(), 1u);
    EXPECT_EQ(Winapi::Fake::CallsOf("ShellExecuteA")[0].Texts[1], "p\xE4");
    // A plain TEST has no TearDown, so the log is cleared here for later tests.
    Winapi::Fake::Reset();
}

// Signed offers: the signature covers the query with its language list, as sent.
class SignedLanguagesTest : public testing::Test {
protected:
    void SetUp() override {
        Winapi::Fake::Reset();
        // The rows here use INFO boxes, which are answered with OK.
        Winapi::Fake::SetMessageBoxAnswer(Winapi::IDOK);
    }
    void TearDown() override { Winapi::Fake::Reset(); }

    // Signs the URL and fields with an expiry an hour ahead, so the answer is still unexpired when
    // it is checked in the test; only the signed URL differs between rows.
    std::string SignedFor(const std::string& URL, const std::array<std::string, 4>& Fields) {
        const std::string Expiry = std::to_string(UtcNowSeconds() + 3600);
        return SignedAnswerText(Fields, Expiry, Key.Sign(SignedMessage(URL, Fields, Expiry)));
    }
    // A fresh key for each test; its public half is handed to the component as lowercase hex.
    TSigningKey Key = TSigningKey::Generate();
};

TEST_F(SignedLanguagesTest, OnlyTheListSentVerifies) {
    TLocaleVariables Variables;
    Variables.Set("LANGUAGE", "ja_JP:ja");
    TComponent C(true);
    const TP256Pair Public = Key.PublicKey();
    C.Cnu->SetCNU_PublicKey(LowerHex(Public.data(), Public.size()));
    const std::array<std::string, 4> Fields = {"OK", "page", "新しいバージョン", "INFO"};
    const std::string Sent = Today + "&languages=ja-JP,ja";
    // Must match the real query, since only an answer signed for the URL actually sent should
    // verify.
    ASSERT_EQ(C.Cnu->CNU_QueryURL(), Sent);

    const struct {
        const char* Name;
        std::string Answer;
        bool Offers;
    } Rows[] = {
        {"signed_for_the_list_sent", SignedFor(Sent, Fields), true},
        {"with_a_byte_order_mark", "\xEF\xBB\xBF" + SignedFor(Sent, Fields), true},
        {"signed_for_another_list", SignedFor(Today + "&languages=en", Fields), false},
        {"signed_for_no_list", SignedFor(Today, Fields), false},
    };
    for (const auto& Row : Rows) {
        // The sent URL is passed in, so each row is checked against it: a list other than the one
        // sent, or no list at all, gives no offer, while a leading mark before signed text still
        // offers.
        const TOfferPlan Plan = C.Cnu->CNU_OfferPlan(Row.Answer, Sent);
        EXPECT_EQ(Plan.Kind != TOfferPlan::TKind::None, Row.Offers) << Row.Name;
        if (Row.Offers) {
            EXPECT_EQ(Plan.Message, "新しいバージョン") << Row.Name;
        }
    }
}

} // namespace
