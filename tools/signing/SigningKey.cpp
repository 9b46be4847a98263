/*
 * Wraps an OpenSSL P-256 key behind a pointer to its implementation. Generate or ReadPem makes the
 * key; WritePemNew stores it; PublicKey and Sign turn its numbers into fixed 64-byte pairs through
 * PutPair. OpenSSL failures go through Fail, which adds the first queued OpenSSL error to the
 * message and empties the queue.
 */
#include "SigningKey.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "crypto/OpenSslHandles.h"

namespace {

using namespace OpenSsl;

// Takes the earliest queued error, then clears the rest, so a later failure does not report a
// stale one. The detail is cut to fit the 256-byte buffer.
[[noreturn]] void Fail(const std::string& What) {
    const unsigned long Code = ERR_get_error();
    char Detail[256] = "";
    if (Code)
        ERR_error_string_n(Code, Detail, sizeof Detail);
    ERR_clear_error();
    throw std::runtime_error(Code ? What + " (" + Detail + ")" : What);
}

// Two 32-byte big-endian numbers side by side.
void PutPair(const BIGNUM* A, const BIGNUM* B, TP256Pair& Out, const char* What) {
    // BN_bn2binpad left-pads with zeros, so a 31-byte r is written as a zero byte followed by its
    // 31 bytes. A number that needs more than 32 bytes makes it fail instead.
    if (BN_bn2binpad(A, Out.data(), 32) != 32 || BN_bn2binpad(B, Out.data() + 32, 32) != 32)
        Fail(What);
}

// Accepts only an EC key whose group parameter reads "prime256v1"; the checks short-circuit in
// order.
bool IsP256(EVP_PKEY* Key) {
    char Group[64] = "";
    return EVP_PKEY_is_a(Key, "EC") &&
           EVP_PKEY_get_utf8_string_param(Key, OSSL_PKEY_PARAM_GROUP_NAME, Group, sizeof Group,
                                          nullptr) == 1 &&
           std::strcmp(Group, "prime256v1") == 0;
}

} // namespace

struct TSigningKey::TImpl {
    TPkey Key;
};

TSigningKey::TSigningKey(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}
TSigningKey::TSigningKey(TSigningKey&&) noexcept = default;
TSigningKey& TSigningKey::operator=(TSigningKey&&) noexcept = default;
TSigningKey::~TSigningKey() = default;

TSigningKey TSigningKey::Generate() {
    auto Impl = std::make_unique<TImpl>();
    Impl->Key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!Impl->Key)
        Fail("cannot make a P-256 key");
    return TSigningKey(std::move(Impl));
}

TSigningKey TSigningKey::ReadPem(const std::string& Path) {
    TBio File(BIO_new_file(Path.c_str(), "r"));
    if (!File)
        Fail("cannot read " + Path);
    auto Impl = std::make_unique<TImpl>();
    Impl->Key.reset(PEM_read_bio_PrivateKey(File.get(), nullptr, nullptr, nullptr));
    if (!Impl->Key)
        Fail(Path + " holds no unencrypted PEM private key");
    if (!IsP256(Impl->Key.get()))
        throw std::runtime_error(Path + " holds a key that is not P-256");
    return TSigningKey(std::move(Impl));
}

void TSigningKey::WritePemNew(const std::string& Path) const {
    // The PEM is built in memory first, so an encoding failure leaves no file behind. Bytes points
    // into Memory's buffer and stays valid only while Memory lives.
    TBio Memory(BIO_new(BIO_s_mem()));
    if (!Memory || PEM_write_bio_PKCS8PrivateKey(Memory.get(), FImpl->Key.get(), nullptr, nullptr,
                                                 0, nullptr, nullptr) != 1)
        Fail("cannot encode the private key");
    char* Bytes = nullptr;
    const long Size = BIO_get_mem_data(Memory.get(), &Bytes);

    // Owner-only from the first byte: never created wider and narrowed later.
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Fd < 0)
        throw std::runtime_error("cannot create " + Path + ": " + std::strerror(errno) +
                                 (errno == EEXIST ? " (an existing key is never overwritten)" : ""));
    // Short writes continue from where they stopped, and EINTR retries. Any other error, or a
    // write of 0 bytes, ends the loop and leaves Written below Size.
    long Written = 0;
    while (Written < Size) {
        const ssize_t N = write(Fd, Bytes + Written, static_cast<std::size_t>(Size - Written));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Written += N;
    }
    const bool Complete = Written == Size && fsync(Fd) == 0;
    // errno is saved before close, which may overwrite it.
    const int SavedErrno = errno;
    const bool Closed = close(Fd) == 0;
    if (!Complete || !Closed) {
        unlink(Path.c_str()); // ours: O_EXCL made it
        throw std::runtime_error("cannot write " + Path + ": " + std::strerror(SavedErrno));
    }
}

TP256Pair TSigningKey::PublicKey() const {
    BIGNUM* X = nullptr;
    BIGNUM* Y = nullptr;
    const bool Got = EVP_PKEY_get_bn_param(FImpl->Key.get(), OSSL_PKEY_PARAM_EC_PUB_X, &X) == 1 &&
                     EVP_PKEY_get_bn_param(FImpl->Key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &Y) == 1;
    // Ownership is taken before Got is checked, so a number fetched before the other call failed
    // is still freed when Fail throws.
    TBn OwnX(X), OwnY(Y);
    if (!Got)
        Fail("cannot read the public point");
    TP256Pair Point;
    PutPair(X, Y, Point, "a coordinate wider than 32 bytes");
    return Point;
}

TP256Pair TSigningKey::Sign(const std::string& Message) const {
    TMdCtx Md(EVP_MD_CTX_new());
    std::size_t Size = 0;
    const auto* In = reinterpret_cast<const unsigned char*>(Message.data());
    // The first EVP_DigestSign call, with no output buffer, only reports an upper bound on the DER
    // signature's size.
    if (!Md || EVP_DigestSignInit(Md.get(), nullptr, EVP_sha256(), nullptr, FImpl->Key.get()) != 1 ||
        EVP_DigestSign(Md.get(), nullptr, &Size, In, Message.size()) != 1)
        Fail("cannot sign");
    std::string Der(Size, '\0');
    auto* Out = reinterpret_cast<unsigned char*>(&Der[0]);
    // This call fills Der and sets Size to the actual DER length, which d2i_ECDSA_SIG then reads.
    if (EVP_DigestSign(Md.get(), Out, &Size, In, Message.size()) != 1)
        Fail("cannot sign");
    // d2i_ECDSA_SIG advances the pointer it is given, so it works on a copy of Out.
    const unsigned char* From = Out;
    TSig Sig(d2i_ECDSA_SIG(nullptr, &From, static_cast<long>(Size)));
    if (!Sig)
        Fail("cannot decode the signature");
    TP256Pair RS;
    PutPair(ECDSA_SIG_get0_r(Sig.get()), ECDSA_SIG_get0_s(Sig.get()), RS,
            "a signature number wider than 32 bytes");
    return RS;
}
