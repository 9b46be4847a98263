// OpenSSL's libcrypto.
#include "crypto/Ecdsa.h"

#include "crypto/OpenSslHandles.h"

#include <algorithm>

#include <openssl/core_names.h>

namespace Crypto {

namespace {

using namespace OpenSsl;

// The public key from its uncompressed point, checked to lie on the curve.
TPkey ImportPublicKey(const std::array<std::uint8_t, 64>& XY) {
    // The key is passed as an uncompressed point: one 0x04 byte, then X and Y, 65 bytes in all.
    unsigned char Point[65];
    Point[0] = 0x04; // uncompressed
    std::copy(XY.begin(), XY.end(), Point + 1);
    TParamBld Builder(OSSL_PARAM_BLD_new());
    if (!Builder ||
        !OSSL_PARAM_BLD_push_utf8_string(Builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1",
                                         0) ||
        !OSSL_PARAM_BLD_push_octet_string(Builder.get(), OSSL_PKEY_PARAM_PUB_KEY, Point,
                                          sizeof Point))
        return nullptr;
    TParams Params(OSSL_PARAM_BLD_to_param(Builder.get()));
    TPkeyCtx Ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* Raw = nullptr;
    if (!Params || !Ctx || EVP_PKEY_fromdata_init(Ctx.get()) != 1 ||
        EVP_PKEY_fromdata(Ctx.get(), &Raw, EVP_PKEY_PUBLIC_KEY, Params.get()) != 1)
        return nullptr;
    TPkey Key(Raw);
    // Rejects a point that is not on the curve, since such a key could let a chosen signature
    // verify; an import that fails this check yields no key.
    TPkeyCtx Check(EVP_PKEY_CTX_new_from_pkey(nullptr, Key.get(), nullptr));
    if (!Check || EVP_PKEY_public_check(Check.get()) != 1)
        return nullptr;
    return Key;
}

// r and s as the DER structure libcrypto verifies.
std::string DerSignature(const std::array<std::uint8_t, 64>& RS) {
    TSig Sig(ECDSA_SIG_new());
    BIGNUM* R = BN_bin2bn(RS.data(), 32, nullptr);
    BIGNUM* S = BN_bin2bn(RS.data() + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of R and S only when it succeeds, so on any failure here they
    // are freed by hand.
    if (!Sig || !R || !S || ECDSA_SIG_set0(Sig.get(), R, S) != 1) {
        BN_free(R);
        BN_free(S);
        return {};
    }
    unsigned char* Der = nullptr;
    // With Der null, i2d_ECDSA_SIG allocates the output buffer itself, which OPENSSL_free releases
    // below.
    const int Size = i2d_ECDSA_SIG(Sig.get(), &Der);
    if (Size <= 0)
        return {};
    std::string Bytes(reinterpret_cast<const char*>(Der), static_cast<std::size_t>(Size));
    OPENSSL_free(Der);
    return Bytes;
}

} // namespace

bool VerifyP256Sha256(const std::array<std::uint8_t, 64>& PublicKey, const std::string& Message,
                      const std::array<std::uint8_t, 64>& Signature) {
    try {
        TPkey Key = ImportPublicKey(PublicKey);
        const std::string Der = DerSignature(Signature);
        TMdCtx Md(EVP_MD_CTX_new());
        if (!Key || Der.empty() || !Md ||
            EVP_DigestVerifyInit(Md.get(), nullptr, EVP_sha256(), nullptr, Key.get()) != 1)
            return false;
        // Hashes Message with SHA-256 and checks the DER signature in one call; only a result of 1
        // means valid, while 0 and negative errors both give false.
        return EVP_DigestVerify(Md.get(), reinterpret_cast<const unsigned char*>(Der.data()),
                                Der.size(), reinterpret_cast<const unsigned char*>(Message.data()),
                                Message.size()) == 1;
    } catch (...) {
        // Any exception, such as a failed string allocation, becomes false, keeping the promise
        // that the function never throws.
        return false;
    }
}

} // namespace Crypto
