// Trusted offers through the whole check on the recording fake: with CNU_PublicKey set, only a
// valid signed answer for the query sent offers anything; without it, everything as before.
#include <gtest/gtest.h>

#include "ScriptedCnu.h"
#include "client/IdHTTP.h"
#include "SignatureCases.h"
#include "SignatureVectors.h"
#include "TempFolder.h"
#include "rtl/PathsTesting.h"
#include "vcl/FormReader.h"
#include "winapi/FakeLog.h"
#include "winapi/WinApi.h"

namespace {

// A due check (interval 0, probability 1, a fresh folder): every call queries.
class SignedCheckFixture : public testing::Test {
protected:
    void SetUp() override {
        Winapi::Fake::Reset();
        Winapi::Fake::SetMessageBoxAnswer(Winapi::IDYES);
        SetModuleFileNameForTests(Folder / "launcher.exe");
    }
    void TearDown() override {
        SetModuleFileNameForTests("");
        Winapi::Fake::Reset();
    }

    // The kinds of the faked calls the check made, in order.
    static std::vector<std::string> Calls() {
        std::vector<std::string> Kinds;
        for (const Winapi::Fake::TCall& Call : Winapi::Fake::Log())
            Kinds.push_back(Call.Kind);
        return Kinds;
    }
    static const std::vector<std::string>& Offered() {
        static const std::vector<std::string> Kinds = {"CreateWindow", "MessageBoxA",
                                                       "ShellExecuteA"};
        return Kinds;
    }

    TTempFolder Folder;
};

class SignedOfferTest : public SignedCheckFixture,
                        public testing::WithParamInterface<TSignatureRow> {};

TEST_P(SignedOfferTest, OffersOnlyAValidSignedAnswer) {
    const TSignatureRow& Row = GetParam();
    TScriptedCnu Cnu(nullptr);
    Row.Query.ApplyTo(Cnu);
    Cnu.SetCNU_PublicKey(Row.Key);
    Cnu.ServerAnswer = Row.Answer;
    std::string Answer;
    Cnu.CNU_Check(true, Answer);
    ASSERT_EQ(Cnu.Queries.size(), 1u);
    EXPECT_EQ(Answer, Row.Answer) << "the check returns the server's text as it came";
    if (Row.Want == TSignatureCheck::Valid) {
        EXPECT_EQ(Calls(), Offered());
        // The signed target goes to the shell, nothing of the later fields.
        EXPECT_EQ(Winapi::Fake::CallsOf("ShellExecuteA").at(0).Texts.at(1),
                  "https://korvan.example/download");
    } else {
        EXPECT_EQ(Calls(), std::vector<std::string>{}) << "no box, no shell call";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SignedOfferTest, testing::ValuesIn(SignatureRows()),
                         [](const auto& Info) { return Info.param.Name; });

// Without a key, fields 4 and later are ignored as they always were: signed answers offer,
// whatever their signature or expiry.
struct TNoKeyRow {
    const char* Name;
    std::string Answer;
};

void PrintTo(const TNoKeyRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const TNoKeyRow NoKeyRows[] = {
    {"unsigned", "OK~https://korvan.example/download~Hello~MB_YESNO"},
    {"signed", Vectors::YesNo},
    {"signed_by_another_key", Vectors::ByOtherKey},
    {"signed_and_expired", Vectors::Expired},
    {"signature_malformed", std::string(Vectors::YesNo) + "\r\n"},
};

class NoKeyOfferTest : public SignedCheckFixture, public testing::WithParamInterface<TNoKeyRow> {};

TEST_P(NoKeyOfferTest, OffersAsAlways) {
    TScriptedCnu Cnu(nullptr);
    Cnu.ServerAnswer = GetParam().Answer;
    std::string Answer;
    Cnu.CNU_Check(true, Answer);
    EXPECT_EQ(Answer, GetParam().Answer);
    EXPECT_EQ(Calls(), Offered());
    EXPECT_EQ(Winapi::Fake::CallsOf("ShellExecuteA").at(0).Texts.at(1),
              "https://korvan.example/download");
}

INSTANTIATE_TEST_SUITE_P(Rows, NoKeyOfferTest, testing::ValuesIn(NoKeyRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The check verifies against the URL it queried, so a launcher configured for another query
// never acts on the vectors' answer; the query itself is unchanged by the key.
TEST_F(SignedCheckFixture, KeyDoesNotChangeTheQuery) {
    TScriptedCnu Plain(nullptr), Keyed(nullptr);
    TQuerySettings().ApplyTo(Plain);
    TQuerySettings().ApplyTo(Keyed);
    Keyed.SetCNU_PublicKey(Vectors::TestKey);
    std::string Answer;
    Plain.CNU_Check(false, Answer);
    Keyed.CNU_Check(false, Answer);
    ASSERT_EQ(Plain.Queries.size(), 1u);
    ASSERT_EQ(Keyed.Queries.size(), 1u);
    EXPECT_EQ(Keyed.Queries[0].URL, Plain.Queries[0].URL);
    EXPECT_EQ(Keyed.Queries[0].URL, Vectors::URL);
}

// An answer handed to the offer for a query the client would refuse to send (a space in the
// host) offers nothing, and the refusal does not escape to the caller.
TEST_F(SignedCheckFixture, QueryTheClientCannotSendOffersNothing) {
    TScriptedCnu Cnu(nullptr);
    TQuerySettings Query;
    Query.Server = "updates korvan.example/checknewupdates.php";
    Query.ApplyTo(Cnu);
    Cnu.SetCNU_PublicKey(Vectors::TestKey);
    EXPECT_NO_THROW(Cnu.CNU_Offer(Vectors::YesNo));
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

// Over HTTPS the signature covers the URL that carried the answer: the https:// query, or its
// http:// form after the fallback. An answer signed for the one never verifies for the other.
struct TCarriedRow {
    const char* Name;
    std::string AnsweredVia; // "": the https:// query itself
    std::string Answer;
    bool Offered;
};

void PrintTo(const TCarriedRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const TCarriedRow CarriedRows[] = {
    {"over_tls_signed_for_https", "", Vectors::HttpsYesNo, true},
    {"over_tls_signed_for_http", "", Vectors::YesNo, false},
    {"fallback_signed_for_http", Vectors::URL, Vectors::YesNo, true},
    {"fallback_signed_for_https", Vectors::URL, Vectors::HttpsYesNo, false},
};

class CarriedOfferTest : public SignedCheckFixture,
                         public testing::WithParamInterface<TCarriedRow> {};

TEST_P(CarriedOfferTest, ChecksTheUrlThatCarriedTheAnswer) {
    const TCarriedRow& Row = GetParam();
    TScriptedCnu Cnu(nullptr);
    TQuerySettings().ApplyTo(Cnu);
    Cnu.SetCNU_UseHttps(true);
    Cnu.SetCNU_PublicKey(Vectors::TestKey);
    Cnu.ServerAnswer = Row.Answer;
    Cnu.AnsweredVia = Row.AnsweredVia;
    std::string Answer;
    Cnu.CNU_Check(true, Answer);
    ASSERT_EQ(Cnu.Queries.size(), 1u);
    EXPECT_EQ(Cnu.Queries[0].URL, Vectors::HttpsURL) << "the query itself goes over https://";
    EXPECT_EQ(Cnu.CNU_AnsweredURL(),
              Row.AnsweredVia.empty() ? Vectors::HttpsURL : Row.AnsweredVia);
    if (Row.Offered)
        EXPECT_EQ(Calls(), Offered());
    else
        EXPECT_EQ(Calls(), std::vector<std::string>{}) << "no box, no shell call";
}

INSTANTIATE_TEST_SUITE_P(Rows, CarriedOfferTest, testing::ValuesIn(CarriedRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Only a launcher that checks signatures may take an answer over plain HTTP when TLS fails.
TEST_F(SignedCheckFixture, FallbackOnlyWithAKey) {
    TCheckNewUpdates Cnu(nullptr);
    Cnu.SetCNU_UseHttps(true);
    EXPECT_FALSE(Cnu.CNU_NewHttp()->AllowPlainFallback);
    Cnu.SetCNU_PublicKey(Vectors::TestKey);
    EXPECT_TRUE(Cnu.CNU_NewHttp()->AllowPlainFallback);
}

// The form file stores CNU_UseHttps only when True; without it the query is plain HTTP as ever.
TEST_F(SignedCheckFixture, FormFileStoresUseHttps) {
    RegisterClass<TCheckNewUpdates>("TCheckNewUpdates");
    for (const bool Https : {false, true}) {
        TComponent Root(nullptr);
        ReadComponent(Root, "TRoot",
                      std::string("object Root: TRoot\n  object cnu: TCheckNewUpdates\n"
                                  "    CNU_Server = 'updates.korvan.example/checknewupdates.php'\n"
                                  "    CNU_SoftwareName = 'korvan'\n") +
                          (Https ? "    CNU_UseHttps = True\n" : "") + "  end\nend\n");
        auto* Cnu = dynamic_cast<TCheckNewUpdates*>(Root.FindComponent("cnu"));
        ASSERT_NE(Cnu, nullptr);
        EXPECT_EQ(Cnu->CNU_UseHttps(), Https);
        EXPECT_EQ(Cnu->CNU_QueryURL(), Https ? Vectors::HttpsURL : Vectors::URL);
    }
}

// The form reader stores the key, on one line as cnu-keygen prints it, or split the way long
// strings are written.
TEST_F(SignedCheckFixture, FormFileStoresTheKey) {
    const std::string Key = Vectors::TestKey;
    RegisterClass<TCheckNewUpdates>("TCheckNewUpdates");
    const std::string Spellings[] = {
        "    CNU_PublicKey = '" + Key + "'\n",
        "    CNU_PublicKey = '" + Key.substr(0, 64) + "' +\n      '" + Key.substr(64) + "'\n",
    };
    for (const std::string& Line : Spellings) {
        TComponent Root(nullptr);
        ReadComponent(Root, "TRoot",
                      "object Root: TRoot\n  object cnu: TCheckNewUpdates\n" + Line +
                          "  end\nend\n");
        auto* Cnu = dynamic_cast<TCheckNewUpdates*>(Root.FindComponent("cnu"));
        ASSERT_NE(Cnu, nullptr);
        EXPECT_EQ(Cnu->CNU_PublicKey(), Key) << Line;
    }
}

} // namespace
