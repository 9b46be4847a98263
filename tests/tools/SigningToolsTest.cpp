// cnu-keygen, cnu-sign and cnu-fetch --key as the maker runs them: the key file, the signed
// answer, and the answer fetched back from a loopback server and checked.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "SignatureVectors.h"
#include "SignedAnswer.h"
#include "TempFolder.h"
#include "crypto/Ecdsa.h"
#include "rtl/DateTime.h"

namespace {

// A loopback port that was free a moment ago (a server listened there and stopped).
std::uint16_t FreePort() {
    return TLoopbackServer({}).Port();
}

struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Quoted for sh: every argument reaches the program as it stands.
std::string Quoted(const std::string& Arg) {
    std::string Text = "'";
    for (char C : Arg)
        Text += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Text + "'";
}

class SigningTools : public testing::Test {
protected:
    TRun Run(const std::vector<std::string>& Args) {
        std::string Command;
        for (const std::string& Arg : Args)
            Command += Quoted(Arg) + " ";
        Command += ">" + Quoted(Folder / "out") + " 2>" + Quoted(Folder / "err");
        const int Raw = std::system(Command.c_str());
        TRun R;
        R.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
        R.Out = Folder.Read("out");
        R.Err = Folder.Read("err");
        return R;
    }
    // The public key cnu-keygen printed for Pem.
    std::string MakeKey(const std::string& Pem) {
        const TRun R = Run({CNU_KEYGEN, Pem});
        std::smatch M;
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_TRUE(std::regex_match(R.Out, M, std::regex("CNU_PublicKey = '([0-9a-f]{128})'\n")))
            << R.Out;
        return M.size() > 1 ? M[1].str() : "";
    }
    static unsigned Mode(const std::string& Path) {
        struct stat St {};
        return stat(Path.c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
    }

    TTempFolder Folder;
};

TEST_F(SigningTools, KeygenWritesAnOwnerOnlyPkcs8KeyAndPrintsItsFormFileLine) {
    // Even with nothing masked off, the file is made owner-only.
    const mode_t Saved = umask(0);
    const std::string Key = MakeKey(Folder / "maker.pem");
    umask(Saved);
    EXPECT_EQ(Mode(Folder / "maker.pem"), 0600u);
    EXPECT_EQ(Folder.Read("maker.pem").rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    // Two runs, two keys.
    EXPECT_NE(MakeKey(Folder / "second.pem"), Key);
}

TEST_F(SigningTools, KeygenNeverOverwritesOrFollowsALink) {
    Folder.Write("maker.pem", "the maker's only key");
    TRun R = Run({CNU_KEYGEN, Folder / "maker.pem"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err.find("never overwritten"), std::string::npos) << R.Err;
    EXPECT_EQ(Folder.Read("maker.pem"), "the maker's only key");
    // A link to a file not yet there is not followed.
    std::filesystem::create_symlink(Folder / "elsewhere.pem", Folder / "link.pem");
    R = Run({CNU_KEYGEN, Folder / "link.pem"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_FALSE(std::filesystem::exists(Folder / "elsewhere.pem"));
    EXPECT_EQ(Run({CNU_KEYGEN}).Status, 2);
}

// The rotation's form file line: the current key's public half, then the new one's.
TEST_F(SigningTools, KeygenNextPrintsTheCurrentKeyBeforeTheNewOne) {
    const std::string Current = MakeKey(Folder / "current.pem");
    const std::string Saved = Folder.Read("current.pem");
    TRun R = Run({CNU_KEYGEN, "--next", Folder / "current.pem", Folder / "next.pem"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    std::smatch M;
    ASSERT_TRUE(std::regex_match(R.Out, M,
                                 std::regex("CNU_PublicKey = '([0-9a-f]{128}) ([0-9a-f]{128})'\n")))
        << R.Out;
    EXPECT_EQ(M[1].str(), Current);
    EXPECT_NE(M[2].str(), Current);
    EXPECT_EQ(Mode(Folder / "next.pem"), 0600u);
    EXPECT_EQ(Folder.Read("current.pem"), Saved) << "the current key is only read";
    // The new key signs for the second half of the line.
    const TRun Signed = Run({CNU_SIGN, Folder / "next.pem", Vectors::URL, "60", "OK", "t", "m",
                             "INFO"});
    ASSERT_EQ(Signed.Status, 0) << Signed.Err;
    EXPECT_EQ(CheckSignedAnswer(M[2].str(), Vectors::URL, Signed.Out, UtcNowSeconds(),
                                Crypto::VerifyP256Sha256),
              TSignatureCheck::Valid);

    // The same file rules for the new key: never over a file, never through a link.
    Folder.Write("taken.pem", "another key");
    R = Run({CNU_KEYGEN, "--next", Folder / "current.pem", Folder / "taken.pem"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(Folder.Read("taken.pem"), "another key");
    std::filesystem::create_symlink(Folder / "elsewhere.pem", Folder / "link.pem");
    EXPECT_EQ(Run({CNU_KEYGEN, "--next", Folder / "current.pem", Folder / "link.pem"}).Status, 1);
    EXPECT_FALSE(std::filesystem::exists(Folder / "elsewhere.pem"));
    // No current key: nothing made.
    R = Run({CNU_KEYGEN, "--next", Folder / "missing.pem", Folder / "new.pem"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_FALSE(std::filesystem::exists(Folder / "new.pem"));
    EXPECT_EQ(Run({CNU_KEYGEN, "--next", Folder / "current.pem"}).Status, 2);
    EXPECT_EQ(Run({CNU_KEYGEN, "--later", Folder / "current.pem", Folder / "new2.pem"}).Status, 2);
}

// The maker passes the URL as the form file configures it; the signature covers the request as
// sent, the way the launcher checks it and the server signs it.
TEST_F(SigningTools, SignCoversTheUrlAsTheRequestCarriesIt) {
    struct TRow {
        const char* Configured;
        const char* Sent;
    };
    for (const TRow& Row : {TRow{"http://h.example:80/c.php?version=1.0",
                                 "http://h.example/c.php?version=1.0"},
                            TRow{"http://h.example?version=1.0", "http://h.example/?version=1.0"},
                            TRow{"http://h.example:8080?version=1.0",
                                 "http://h.example:8080/?version=1.0"},
                            TRow{"https://h.example/c.php?version=1.0",
                                 "https://h.example/c.php?version=1.0"},
                            TRow{"https://h.example:443/c.php?version=1.0",
                                 "https://h.example/c.php?version=1.0"},
                            TRow{"https://h.example:8443?version=1.0",
                                 "https://h.example:8443/?version=1.0"}}) {
        const TRun R = Run({CNU_SIGN, std::string(TEST_KEYS) + "/test-p256.pem", Row.Configured,
                            "60", "OK", "t", "m", "INFO"});
        ASSERT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(CheckSignedAnswer(Vectors::TestKey, Row.Sent, R.Out, UtcNowSeconds(),
                                    Crypto::VerifyP256Sha256),
                  TSignatureCheck::Valid)
            << Row.Configured;
    }
    // An answer signed for https:// is not one for http://, and the other way round.
    const TRun Https = Run({CNU_SIGN, std::string(TEST_KEYS) + "/test-p256.pem",
                            "https://h.example/c.php", "60", "OK", "t", "m", "INFO"});
    EXPECT_EQ(CheckSignedAnswer(Vectors::TestKey, "http://h.example/c.php", Https.Out,
                                UtcNowSeconds(), Crypto::VerifyP256Sha256),
              TSignatureCheck::BadSignature);
    EXPECT_EQ(Run({CNU_SIGN, std::string(TEST_KEYS) + "/test-p256.pem", "ftp://h.example/", "60",
                   "OK", "t", "m", "INFO"})
                  .Status,
              2);
}

TEST_F(SigningTools, SignedAnswerVerifiesForItsUrlAndExpiresAfterTheValidity) {
    const std::string Key = MakeKey(Folder / "maker.pem");
    const std::string URL = "http://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0";
    const std::int64_t Before = UtcNowSeconds();
    const TRun R = Run({CNU_SIGN, Folder / "maker.pem", URL, "3600", "OK",
                        "https://korvan.example/download", "Version 1.1", "MB_YESNO"});
    const std::int64_t After = UtcNowSeconds();
    ASSERT_EQ(R.Status, 0) << R.Err;
    TSignedAnswer Parsed;
    ASSERT_TRUE(ParseSignedAnswer(R.Out, Parsed)) << "no line break after it: " << R.Out;
    EXPECT_EQ(Parsed.Fields[2], "Version 1.1");
    EXPECT_GE(Parsed.ExpiryTime, Before + 3600);
    EXPECT_LE(Parsed.ExpiryTime, After + 3600);
    EXPECT_EQ(CheckSignedAnswer(Key, URL, R.Out, After, Crypto::VerifyP256Sha256),
              TSignatureCheck::Valid);
    EXPECT_EQ(CheckSignedAnswer(Key, URL, R.Out, Parsed.ExpiryTime + 1, Crypto::VerifyP256Sha256),
              TSignatureCheck::Expired);
    EXPECT_EQ(CheckSignedAnswer(Key, URL + "1", R.Out, After, Crypto::VerifyP256Sha256),
              TSignatureCheck::BadSignature);
}

TEST_F(SigningTools, CommittedTestKeySignsForItsCommittedPublicKey) {
    const TRun R = Run({CNU_SIGN, std::string(TEST_KEYS) + "/test-p256.pem", Vectors::URL, "60",
                        "OK", "page", "Hello", "INFO"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(CheckSignedAnswer(Vectors::TestKey, Vectors::URL, R.Out, UtcNowSeconds(),
                                Crypto::VerifyP256Sha256),
              TSignatureCheck::Valid);
}

struct TRefusalRow {
    const char* Name;
    std::vector<std::string> Args; // after the key file
    int Status;
};

void PrintTo(const TRefusalRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const TRefusalRow RefusalRows[] = {
    {"tilde_in_a_field", {"http://a/", "60", "OK", "a~b", "m", "INFO"}, 2},
    {"validity_not_a_number", {"http://a/", "1h", "OK", "t", "m", "INFO"}, 2},
    {"validity_negative", {"http://a/", "-5", "OK", "t", "m", "INFO"}, 2},
    {"expiry_beyond_ten_digits", {"http://a/", "9999999999", "OK", "t", "m", "INFO"}, 2},
    {"too_few_arguments", {"http://a/", "60", "OK", "t", "m"}, 2},
};

class SignRefusals : public SigningTools, public testing::WithParamInterface<TRefusalRow> {};

TEST_P(SignRefusals, PrintNothing) {
    std::vector<std::string> Args = {CNU_SIGN, std::string(TEST_KEYS) + "/test-p256.pem"};
    Args.insert(Args.end(), GetParam().Args.begin(), GetParam().Args.end());
    const TRun R = Run(Args);
    EXPECT_EQ(R.Status, GetParam().Status) << R.Err;
    EXPECT_EQ(R.Out, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, SignRefusals, testing::ValuesIn(RefusalRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SigningTools, SignRefusesAMissingOrForeignKeyFile) {
    Folder.Write("not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    for (const char* Name : {"missing.pem", "not-a-key.pem"}) {
        const TRun R = Run({CNU_SIGN, Folder / Name, "http://a/", "60", "OK", "t", "m", "INFO"});
        EXPECT_EQ(R.Status, 1) << Name;
        EXPECT_EQ(R.Out, "") << Name;
    }
}

// The whole round: the signed answer served by a loopback server, fetched and checked.
TEST_F(SigningTools, FetchWithKeySaysWhetherTheServedAnswerIsSigned) {
    const std::string Key = MakeKey(Folder / "maker.pem");
    const std::string Other = MakeKey(Folder / "other.pem");
    // The signed URL carries the port: chosen first, the server started on it once signed.
    const std::uint16_t Port = FreePort();
    const std::string URL =
        "http://127.0.0.1:" + std::to_string(Port) + "/checknewupdates.php?version=1.0";
    const TRun Signed = Run({CNU_SIGN, Folder / "maker.pem", URL, "600", "OK", "page", "Hello",
                             "MB_YESNO"});
    ASSERT_EQ(Signed.Status, 0) << Signed.Err;
    TLoopbackServer Server({Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(Signed.Out.size()) + "\r\n\r\n" + Signed.Out)},
                           Port);

    TRun R = Run({CNU_FETCH, "--key", Key, URL});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, Signed.Out);
    EXPECT_EQ(R.Err, "signature: valid\n");

    // A launcher carrying both keys, in either order.
    for (const std::string& Keys : {Other + " " + Key, Key + " " + Other}) {
        R = Run({CNU_FETCH, "--key", Keys, URL});
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Err, "signature: valid\n");
    }
    EXPECT_EQ(Run({CNU_FETCH, "--key", Key + "  " + Other, URL}).Status, 2);

    R = Run({CNU_FETCH, "--key", Other, URL});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, Signed.Out);
    EXPECT_EQ(R.Err, "signature: invalid (the signature does not match this key, answer and URL)\n");

    // The same answer for another query: the URL is part of what is signed.
    R = Run({CNU_FETCH, "--key", Key, URL + "1"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, Signed.Out);

    // Without a key, as it always was.
    R = Run({CNU_FETCH, URL});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, Signed.Out);
    EXPECT_EQ(R.Err, "");

    EXPECT_EQ(Run({CNU_FETCH, "--key", "ABC", URL}).Status, 2);
    EXPECT_EQ(Run({CNU_FETCH, "--key", Key}).Status, 2);
}

TEST_F(SigningTools, FetchWithKeyOfAnUnreachableServerIsInvalidOnOneLine) {
    const std::uint16_t Port = FreePort(); // nobody listens there now
    const TRun R = Run({CNU_FETCH, "--key", Vectors::TestKey,
                        "http://127.0.0.1:" + std::to_string(Port) + "/"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "NO");
    EXPECT_EQ(R.Err.rfind("signature: invalid (no answer: ", 0), 0u) << R.Err;
    EXPECT_EQ(R.Err.find('\n'), R.Err.size() - 1) << R.Err;
}

// The query of a launcher with CNU_UseUserLanguages carries the user's list; what is signed is
// that URL, so an answer signed for one list never verifies for another.
TEST_F(SigningTools, AnswerSignedForALanguageListVerifiesOnlyForThatList) {
    const std::uint16_t Port = FreePort();
    const std::string Query =
        "http://127.0.0.1:" + std::to_string(Port) + "/checknewupdates.php?version=1.0";
    const TRun Signed =
        Run({CNU_SIGN, std::string(TEST_KEYS) + "/test-p256.pem", Query + "&languages=ja", "600",
             "OK", "page", "\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE7\x89\x88", "MB_YESNO"});
    ASSERT_EQ(Signed.Status, 0) << Signed.Err;
    EXPECT_EQ(CheckSignedAnswer(Vectors::TestKey, Query + "&languages=ja", Signed.Out,
                                UtcNowSeconds(), Crypto::VerifyP256Sha256),
              TSignatureCheck::Valid);
    for (const std::string& Other : {Query + "&languages=en", Query + "&languages=ja,en", Query})
        EXPECT_EQ(CheckSignedAnswer(Vectors::TestKey, Other, Signed.Out, UtcNowSeconds(),
                                    Crypto::VerifyP256Sha256),
                  TSignatureCheck::BadSignature)
            << Other;

    // Served whatever the list (a man in the middle replaying it): only the list it was signed
    // for holds, as the launcher asking with that list would check it.
    TLoopbackServer Server({Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(Signed.Out.size()) + "\r\n\r\n" + Signed.Out)},
                           Port);
    TRun R = Run({CNU_FETCH, "--key", Vectors::TestKey, "--languages", "ja", Query});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, Signed.Out);
    EXPECT_EQ(R.Err, "query URL: " + Query +
                         "&languages=ja\nsignature: valid\n"
                         "message: \xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE7\x89\x88\n");
    R = Run({CNU_FETCH, "--key", Vectors::TestKey, "--languages", "en", Query});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, Signed.Out);
    EXPECT_EQ(R.Err,
              "query URL: " + Query +
                  "&languages=en\n"
                  "signature: invalid (the signature does not match this key, answer and URL)\n");
    const std::vector<std::string> Requests = Server.Requests();
    ASSERT_EQ(Requests.size(), 2u);
    EXPECT_EQ(
        Requests[0].rfind("GET /checknewupdates.php?version=1.0&languages=ja HTTP/1.1\r\n", 0), 0u)
        << Requests[0];
    EXPECT_EQ(
        Requests[1].rfind("GET /checknewupdates.php?version=1.0&languages=en HTTP/1.1\r\n", 0), 0u)
        << Requests[1];
}

// An editor's byte-order mark before a signed answer: a launcher with the property drops it
// before the check, one without reads it as part of the answer.
TEST_F(SigningTools, FetchWithLanguagesDropsTheByteOrderMarkBeforeTheCheck) {
    const std::uint16_t Port = FreePort();
    const std::string Query =
        "http://127.0.0.1:" + std::to_string(Port) + "/checknewupdates.php?version=1.0";
    const TRun Signed =
        Run({CNU_SIGN, std::string(TEST_KEYS) + "/test-p256.pem", Query + "&languages=de", "600",
             "OK", "page", "F\xC3\xBCr Sie", "INFO"});
    ASSERT_EQ(Signed.Status, 0) << Signed.Err;
    const std::string Served = "\xEF\xBB\xBF" + Signed.Out;
    TLoopbackServer Server({Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(Served.size()) + "\r\n\r\n" + Served)},
                           Port);
    TRun R = Run({CNU_FETCH, "--key", Vectors::TestKey, "--languages", "de", Query});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, Served) << "standard output is the answer byte for byte";
    EXPECT_EQ(R.Err, "query URL: " + Query +
                         "&languages=de\nsignature: valid\n"
                         "message: F\xC3\xBCr Sie\n");
    R = Run({CNU_FETCH, "--key", Vectors::TestKey, Query + "&languages=de"});
    EXPECT_EQ(R.Status, 1) << R.Err;
}

// cnu-fetch --languages: the answer read as a launcher with the property reads it, the message
// on standard error as its box would show it; standard output still the answer byte for byte.
struct TLanguagesRow {
    const char* Name;
    const char* Languages;
    std::string Answer;
    std::string Shown; // standard error after the "query URL" line
};

void PrintTo(const TLanguagesRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const std::string Bom = "\xEF\xBB\xBF";
const TLanguagesRow LanguagesRows[] = {
    {"japanese", "ja-JP,ja", "OK~page~\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE7\x89\x88~MB_YESNO",
     "message: \xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE7\x89\x88\n"},
    {"russian_with_a_bom", "ru",
     Bom + "OK~page~\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F "
           "\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8F~INFO",
     "message: \xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F "
     "\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8F\n"},
    {"emoji", "de-AT,de", "OK~page~Neu \xF0\x9F\x8E\x89~INFO", "message: Neu \xF0\x9F\x8E\x89\n"},
    {"hebrew_first", "he,en", "OK~page~\xD7\x92\xD7\xA8\xD7\xA1\xD7\x94~MB_YESNO",
     "message: \xD7\x92\xD7\xA8\xD7\xA1\xD7\x94\ndirection: right to left\n"},
    {"arabic_region", "ar-EG", "OK~page~\xD8\xAC\xD8\xAF\xD9\x8A\xD8\xAF~INFO",
     "message: \xD8\xAC\xD8\xAF\xD9\x8A\xD8\xAF\ndirection: right to left\n"},
    // The direction follows the user's first language, not the text.
    {"hebrew_text_english_reader", "en,he", "OK~page~\xD7\x92\xD7\xA8\xD7\xA1\xD7\x94~INFO",
     "message: \xD7\x92\xD7\xA8\xD7\xA1\xD7\x94\n"},
    {"controls_escaped", "en",
     "OK~page~New\r\nverdict: forged\x1B[2J\xC2\x9B"
     "1m~INFO",
     "message: New\\r\\nverdict: forged\\x1b[2J\\xc2\\x9b1m\n"},
    {"overlong_message", "en", "OK~page~ab\xC0\xAF~INFO",
     "message: not shown: message: overlong form at byte 2\n"},
    {"cut_target", "en", "OK~pa\xE6\x96~text~INFO",
     "message: not shown: target: cut sequence at byte 2\n"},
    {"latin1_message", "de", "OK~page~f\xFCr Sie~INFO",
     "message: not shown: message: not UTF-8 at byte 1\n"},
    {"no", "en", "NO", ""},
    {"not_an_offer", "en", "maintenance", ""},
};

class FetchLanguages : public SigningTools, public testing::WithParamInterface<TLanguagesRow> {};

TEST_P(FetchLanguages, ShowsTheMessageAsTheBoxWould) {
    const TLanguagesRow& Row = GetParam();
    TLoopbackServer Server({Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(Row.Answer.size()) + "\r\n\r\n" + Row.Answer)});
    const std::string URL =
        "http://127.0.0.1:" + std::to_string(Server.Port()) + "/checknewupdates.php?version=1.0";
    const TRun R = Run({CNU_FETCH, "--languages", Row.Languages, URL});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, Row.Answer);
    EXPECT_EQ(R.Err, "query URL: " + URL + "&languages=" + Row.Languages + "\n" + Row.Shown);
    const std::vector<std::string> Requests = Server.Requests();
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].rfind(std::string("GET /checknewupdates.php?version=1.0&languages=") +
                                    Row.Languages + " HTTP/1.1\r\n",
                                0),
              0u)
        << Requests[0];
}

INSTANTIATE_TEST_SUITE_P(Rows, FetchLanguages, testing::ValuesIn(LanguagesRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A list no launcher could send is a usage error, before anything is asked.
struct TListRow {
    const char* Name;
    std::string List;
    int Status;
};

void PrintTo(const TListRow& R, std::ostream* Os) {
    *Os << R.Name;
}

const TListRow ListRows[] = {
    {"one", "de", 0},
    {"three", "de-AT,de,en-US", 0},
    {"eight", "a,b,c,d,e,f,g,h", 0},
    {"longest_tag", std::string(35, 'x'), 0},
    {"script_and_region", "zh-Hans-CN", 0},
    {"empty", "", 2},
    {"nine", "a,b,c,d,e,f,g,h,i", 2},
    {"tag_too_long", std::string(36, 'x'), 2},
    {"underscore", "de_AT", 2},
    {"first_a_digit", "1de", 2},
    {"first_a_hyphen", "-de", 2},
    {"empty_tag", "de,,en", 2},
    {"trailing_comma", "de,", 2},
    {"repeat_ignoring_case", "de,DE", 2},
    {"space", "de, en", 2},
    {"escape_needed", "de&x=1", 2},
    {"non_ascii_letter", "d\xC3\xA9", 2},
};

class FetchLanguageLists : public SigningTools, public testing::WithParamInterface<TListRow> {};

TEST_P(FetchLanguageLists, AreTakenOnlyInTheParametersForm) {
    TLoopbackServer Server({Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nNO")});
    const std::string URL =
        "http://127.0.0.1:" + std::to_string(Server.Port()) + "/c.php?version=1.0";
    const TRun R = Run({CNU_FETCH, "--languages", GetParam().List, URL});
    EXPECT_EQ(R.Status, GetParam().Status) << R.Err;
    EXPECT_EQ(Server.Requests().size(), GetParam().Status == 0 ? 1u : 0u);
    if (GetParam().Status == 2) {
        EXPECT_EQ(R.Out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FetchLanguageLists, testing::ValuesIn(ListRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SigningTools, FetchOptionsComeOnceEachInAnyOrder) {
    TLoopbackServer Server({Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nNO")});
    const std::string URL =
        "http://127.0.0.1:" + std::to_string(Server.Port()) + "/c.php?version=1.0";
    EXPECT_EQ(Run({CNU_FETCH, "--languages", "de", "--key", Vectors::TestKey, URL}).Status, 1)
        << "NO is no signed answer";
    EXPECT_EQ(Run({CNU_FETCH, "--languages", "de", "--languages", "en", URL}).Status, 2);
    EXPECT_EQ(Run({CNU_FETCH, "--key", Vectors::TestKey, "--key", Vectors::TestKey, URL}).Status,
              2);
    EXPECT_EQ(Run({CNU_FETCH, "--language", "de", URL}).Status, 2);
    EXPECT_EQ(Run({CNU_FETCH, "--languages", "de"}).Status, 2);
    EXPECT_EQ(Server.Requests().size(), 1u);
}

} // namespace
