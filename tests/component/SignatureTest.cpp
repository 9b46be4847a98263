// The signature table through the check with the system's verifier: OpenSSL natively, CNG under
// Wine, from the same committed vectors, with the same results.
#include <gtest/gtest.h>

#include "CheckNewUpdates.h"
#include "SignatureCases.h"
#include "crypto/Ecdsa.h"
#include "rtl/DateTime.h"

namespace {

class SignatureTest : public testing::TestWithParam<TSignatureRow> {};

TEST_P(SignatureTest, CheckedWithTheSystemsVerifier) {
    const TSignatureRow& Row = GetParam();
    TCheckNewUpdates Cnu(nullptr);
    Row.Query.ApplyTo(Cnu);
    const TSignatureCheck Got = CheckSignedAnswer(Row.Key, Cnu.CNU_QueryURL(), Row.Answer,
                                                  UtcNowSeconds(), Crypto::VerifyP256Sha256);
    EXPECT_EQ(DescribeSignatureCheck(Got), std::string(DescribeSignatureCheck(Row.Want)));
}

INSTANTIATE_TEST_SUITE_P(Rows, SignatureTest, testing::ValuesIn(SignatureRows()),
                         [](const auto& Info) { return Info.param.Name; });

} // namespace
