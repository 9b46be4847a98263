// The signed answer's parsing and signed bytes, with the verifier stood in for.
#include <gtest/gtest.h>

#include "SignatureVectors.h"
#include "SignedAnswer.h"

namespace {

// The stand-in verifier: records what it was given and answers as told.
struct TVerifierLog {
    int Calls = 0;
    TP256Pair Key{};
    std::string Message;
    TP256Pair Signature{};
    bool Answer = true;
};
// Every test here shares it, and SignedAnswerTest::SetUp resets it, so each test starts with no
// calls and a verifier that accepts.
TVerifierLog Verifier;

// Passed to CheckSignedAnswer where the system's verifier would go, so the tests see exactly what
// the check hands over, with no cryptography run.
bool StandInVerifier(const TP256Pair& Key, const std::string& Message, const TP256Pair& Signature) {
    ++Verifier.Calls;
    Verifier.Key = Key;
    Verifier.Message = Message;
    Verifier.Signature = Signature;
    return Verifier.Answer;
}

class SignedAnswerTest : public testing::Test {
protected:
    void SetUp() override { Verifier = {}; }
};

std::string Hex(const TP256Pair& Bytes) {
    return LowerHex(Bytes.data(), Bytes.size());
}

TEST_F(SignedAnswerTest, MessageIsEachPartWithItsLengthBigEndian) {
    using namespace std::string_literals;
    // Each part is a four-byte big-endian length followed by its bytes: the 20-byte label (0x14),
    // then the URL, the four fields and the expiry. The empty second field is a zero length with
    // no bytes after it.
    const std::string Want = "\0\0\0\x14korvan-cnu-answer-v1"s + "\0\0\0\x03u:v"s + "\0\0\0\x02OK"s +
                             "\0\0\0\0"s + "\0\0\0\x01m"s + "\0\0\0\x04INFO"s +
                             "\0\0\0\x0a" "4102444800"s;
    EXPECT_EQ(SignedMessage("u:v", {"OK", "", "m", "INFO"}, "4102444800"), Want);
    // A 300-byte field: the length's two low bytes.
    const std::string Long = SignedMessage("", {std::string(300, 'a'), "", "", ""}, "");
    // The label part takes 4 + 20 bytes and the empty URL 4 more, so the first field's length
    // starts at offset 28, and 300 is 0x012c.
    EXPECT_EQ(Long.substr(28, 4), "\0\0\x01\x2c"s);
}

TEST_F(SignedAnswerTest, VerifierGetsTheMessageKeyAndSignatureOfTheAnswer) {
    const std::string Answer = Vectors::YesNo;
    ASSERT_EQ(CheckSignedAnswer(Vectors::TestKey, Vectors::URL, Answer, 0, StandInVerifier),
              TSignatureCheck::Valid);
    ASSERT_EQ(Verifier.Calls, 1);
    EXPECT_EQ(Hex(Verifier.Key), Vectors::TestKey);
    // The signature is all the text after the last '~', whose hex digits are read as the pair.
    EXPECT_EQ(Hex(Verifier.Signature), Answer.substr(Answer.rfind('~') + 1));
    EXPECT_EQ(Verifier.Message,
              SignedMessage(Vectors::URL,
                            {"OK", "https://korvan.example/download",
                             "Korvan 1.1 is out. Download it now?", "MB_YESNO"},
                            "4102444800"));
    // The same answer with a refusing verifier gives BadSignature: once parsing and expiry pass,
    // the verifier's answer decides the result.
    Verifier.Answer = false;
    EXPECT_EQ(CheckSignedAnswer(Vectors::TestKey, Vectors::URL, Answer, 0, StandInVerifier),
              TSignatureCheck::BadSignature);
}

struct TExpiryRow {
    const char* Name;
    std::int64_t Now;
    TSignatureCheck Want;
};

void PrintTo(const TExpiryRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// These rows test the edges of the expiry 4102444800. The same second is still valid, and one
// second later is expired.
const TExpiryRow ExpiryRows[] = {
    {"long_before", 0, TSignatureCheck::Valid},
    {"the_last_second", 4102444800, TSignatureCheck::Valid},
    {"one_second_later", 4102444801, TSignatureCheck::Expired},
    {"far_later", 9999999999, TSignatureCheck::Expired},
};

class ExpiryTest : public SignedAnswerTest, public testing::WithParamInterface<TExpiryRow> {};

TEST_P(ExpiryTest, ValidUpToAndIncludingTheExpirySecond) {
    EXPECT_EQ(CheckSignedAnswer(Vectors::TestKey, Vectors::URL, Vectors::YesNo, GetParam().Now,
                                StandInVerifier),
              GetParam().Want);
    // An expired answer never reaches the verifier.
    EXPECT_EQ(Verifier.Calls, GetParam().Want == TSignatureCheck::Valid ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExpiryTest, testing::ValuesIn(ExpiryRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SignedAnswerTest, RefusedFormsNeverReachTheVerifier) {
    const std::string Zero(64, '0');
    // The refused forms are: no expiry or signature, a line break after the signature, a zero
    // first scalar, and a zero second scalar. An empty key follows below.
    const std::string Answers[] = {
        "OK~a~b~MB_YESNO",
        "OK~a~b~MB_YESNO~4102444800~" + std::string(128, '1') + "\r\n",
        "OK~a~b~MB_YESNO~4102444800~" + Zero + std::string(64, '1'),
        "OK~a~b~MB_YESNO~4102444800~" + std::string(64, '1') + Zero,
    };
    for (const std::string& Answer : Answers)
        EXPECT_NE(CheckSignedAnswer(Vectors::TestKey, Vectors::URL, Answer, 0, StandInVerifier),
                  TSignatureCheck::Valid);
    EXPECT_NE(CheckSignedAnswer("", Vectors::URL, Vectors::YesNo, 0, StandInVerifier),
              TSignatureCheck::Valid);
    // Calls is checked once for all five, so any single one that reaches the verifier fails the
    // test.
    EXPECT_EQ(Verifier.Calls, 0);
}

TEST_F(SignedAnswerTest, ParsedAnswerWritesBackToTheSameText) {
    TSignedAnswer Parsed;
    ASSERT_TRUE(ParseSignedAnswer(Vectors::Information, Parsed));
    EXPECT_EQ(Parsed.Fields[3], "INFO");
    EXPECT_EQ(Parsed.ExpiryTime, 4102444800);
    // Expiry keeps the expiry's text, so writing back reproduces the answer byte for byte, while
    // ExpiryTime holds the number.
    EXPECT_EQ(SignedAnswerText(Parsed.Fields, Parsed.Expiry, Parsed.Signature),
              Vectors::Information);
    // Empty fields are fields; the expiry may start with zeros.
    const std::string Sig = std::string(64, '1') + std::string(64, '2');
    // Four empty fields still parse, and the expiry "0000000001" gives ExpiryTime 1.
    ASSERT_TRUE(ParseSignedAnswer("~~~~0000000001~" + Sig, Parsed));
    EXPECT_EQ(Parsed.Fields[0], "");
    EXPECT_EQ(Parsed.ExpiryTime, 1);
    EXPECT_EQ(Hex(Parsed.Signature), Sig);
}

TEST_F(SignedAnswerTest, ScalarRangeIsOneToOrderLessOne) {
    TP256Pair Sig;
    const std::string One = std::string(63, '0') + "1";
    // Order less one is the largest scalar accepted, and paired with One it shows that both ends
    // of the range pass.
    const std::string OrderLess1 =
        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550";
    // The order with a lower byte above it but a higher one below: compared from the top.
    const std::string BelowTheOrder =
        "fffffffe00000000ffffffffffffffffffffffffffffffffffffffffffffffff";
    ASSERT_TRUE(ParseP256Pair(One + OrderLess1, Sig));
    EXPECT_TRUE(SignatureInRange(Sig));
    // The fourth byte, fe against the order's ff, decides the comparison before the later bytes
    // are reached, even though those later bytes exceed the order's.
    ASSERT_TRUE(ParseP256Pair(BelowTheOrder + One, Sig));
    EXPECT_TRUE(SignatureInRange(Sig));
    // Exactly the order, given as the second scalar, is out of range.
    ASSERT_TRUE(ParseP256Pair(
        One + "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", Sig));
    EXPECT_FALSE(SignatureInRange(Sig));
}

} // namespace
