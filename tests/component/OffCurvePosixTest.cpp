// The off-curve row of the signature table notices a verifier that forgot the key's curve check.
// Both of ours refuse the key: OpenSSL's import already (EVP_PKEY_fromdata decodes the point with
// its on-curve check; our EVP_PKEY_public_check comes after it), CNG inside the verification. A
// verifier without any check is built here from libcrypto's low-level calls: the point is set as
// coordinates, never validated, and the ECDSA equation computed on it. That verifier accepts the
// row's chosen signature, so the row fails the day a check goes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>

#include "SignatureVectors.h"
#include "SignedAnswer.h"
#include "crypto/Ecdsa.h"

namespace {

bool UncheckedVerify(const TP256Pair& Key, const std::string& Message,
                     const TP256Pair& Signature) {
    EC_GROUP* Group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    EC_POINT* Point = Group ? EC_POINT_new(Group) : nullptr;
    EC_KEY* PublicKey = EC_KEY_new();
    ECDSA_SIG* Sig = ECDSA_SIG_new();
    BIGNUM* X = BN_bin2bn(Key.data(), 32, nullptr);
    BIGNUM* Y = BN_bin2bn(Key.data() + 32, 32, nullptr);
    BIGNUM* One = BN_new();
    BIGNUM* R = BN_bin2bn(Signature.data(), 32, nullptr);
    BIGNUM* S = BN_bin2bn(Signature.data() + 32, 32, nullptr);
    unsigned char Digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(Message.data()), Message.size(), Digest);
    bool Valid = false;
    // Jacobian coordinates with Z = 1: the one setter that does not check the curve equation.
    if (Point && PublicKey && Sig && X && Y && One && R && S && BN_one(One) &&
        EC_POINT_set_Jprojective_coordinates_GFp(Group, Point, X, Y, One, nullptr) == 1 &&
        EC_KEY_set_group(PublicKey, Group) == 1 && EC_KEY_set_public_key(PublicKey, Point) == 1 &&
        ECDSA_SIG_set0(Sig, R, S) == 1) {
        R = S = nullptr; // Sig's now
        Valid = ECDSA_do_verify(Digest, sizeof Digest, Sig, PublicKey) == 1;
    }
    BN_free(R);
    BN_free(S);
    BN_free(One);
    BN_free(Y);
    BN_free(X);
    ECDSA_SIG_free(Sig);
    EC_KEY_free(PublicKey);
    EC_POINT_free(Point);
    EC_GROUP_free(Group);
    return Valid;
}

TEST(OffCurveKey, AcceptedWithoutTheCurveCheckRefusedWithIt) {
    EXPECT_EQ(CheckSignedAnswer(Vectors::OffCurveKey, Vectors::URL, Vectors::ByOffCurveKey, 0,
                                UncheckedVerify),
              TSignatureCheck::Valid)
        << "a verifier without the check takes the chosen signature";
    EXPECT_EQ(CheckSignedAnswer(Vectors::OffCurveKey, Vectors::URL, Vectors::ByOffCurveKey, 0,
                                Crypto::VerifyP256Sha256),
              TSignatureCheck::BadSignature);
    // The unchecked verifier is a real one otherwise: genuine answers only.
    EXPECT_EQ(CheckSignedAnswer(Vectors::TestKey, Vectors::URL, Vectors::YesNo, 0, UncheckedVerify),
              TSignatureCheck::Valid);
    EXPECT_EQ(CheckSignedAnswer(Vectors::TestKey, Vectors::URL, Vectors::ByOtherKey, 0,
                                UncheckedVerify),
              TSignatureCheck::BadSignature);
}

} // namespace
