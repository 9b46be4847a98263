// The signature table through the check with the system's verifier: OpenSSL natively, CNG under
// Wine, from the same committed vectors, with the same results.
#include <gtest/gtest.h>

#include "CheckNewUpdates.h"
#include "SignatureCases.h"
#include "SignatureVectors.h"
#include "SystemCrypto.h"
#include "crypto/Ecdsa.h"
#include "net/HttpRequest.h"
#include "rtl/DateTime.h"

namespace {

class SignatureTest : public testing::TestWithParam<TSignatureRow> {};

TEST_P(SignatureTest, CheckedWithTheSystemsVerifier) {
    const TSignatureRow& Row = GetParam();
    TCheckNewUpdates Cnu(nullptr);
    Row.Query.ApplyTo(Cnu);
    const TSignatureCheck Got = CheckSignedAnswer(Row.Key, WireUrl(Cnu.CNU_QueryURL()), Row.Answer,
                                                  UtcNowSeconds(), Crypto::VerifyP256Sha256);
    EXPECT_EQ(DescribeSignatureCheck(Got), std::string(DescribeSignatureCheck(Row.Want)));
}

INSTANTIATE_TEST_SUITE_P(Rows, SignatureTest, testing::ValuesIn(SignatureRows()),
                         [](const auto& Info) { return Info.param.Name; });

// The system's cryptography is loaded for a verification only, and let go again: a launcher
// without a key, or with an answer refused before the signature, never loads it.
TEST(SystemCryptoTest, LoadedOnlyWhileAnAnswerIsVerified) {
    ASSERT_FALSE(SystemCryptoLoaded()) << "loaded at start";
    EXPECT_EQ(CheckSignedAnswer(Vectors::TestKey, Vectors::URL, "OK~page~Hello~MB_YESNO",
                                UtcNowSeconds(), Crypto::VerifyP256Sha256),
              TSignatureCheck::MalformedAnswer);
    EXPECT_EQ(CheckSignedAnswer("", Vectors::URL, Vectors::YesNo, UtcNowSeconds(),
                                Crypto::VerifyP256Sha256),
              TSignatureCheck::MalformedKey);
    EXPECT_FALSE(SystemCryptoLoaded());
    EXPECT_EQ(CheckSignedAnswer(Vectors::TestKey, Vectors::URL, Vectors::YesNo, UtcNowSeconds(),
                                Crypto::VerifyP256Sha256),
              TSignatureCheck::Valid);
    EXPECT_FALSE(SystemCryptoLoaded()) << "still loaded after the verification";
}

} // namespace
