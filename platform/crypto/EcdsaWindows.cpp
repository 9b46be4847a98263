// The system's CNG. bcrypt.dll is loaded here, for each verification, from the system folder
// only, and its functions are looked up by name: a launcher that never checks a signature (no key
// set) loads nothing beyond what it always did, and a bcrypt.dll planted beside it is never used.
#include "crypto/Ecdsa.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstring>

#include "winapi/DllSearch.h"
#include "winapi/Layout.h"
#include "winapi/ProcAddress.h"

namespace Crypto {

namespace {

constexpr NTSTATUS StatusSuccess = 0;

// The key blob CNG reads: two ULONGs, then X and Y right after them, on x86 and x86-64 alike.
KORVAN_SIZE(BCRYPT_ECCKEY_BLOB, 8, 8);
KORVAN_OFFSET(BCRYPT_ECCKEY_BLOB, cbKey, 4, 4);

struct TBcrypt {
    HMODULE Module = nullptr;
    decltype(&BCryptOpenAlgorithmProvider) OpenAlgorithmProvider = nullptr;
    decltype(&BCryptCloseAlgorithmProvider) CloseAlgorithmProvider = nullptr;
    decltype(&BCryptImportKeyPair) ImportKeyPair = nullptr;
    decltype(&BCryptDestroyKey) DestroyKey = nullptr;
    decltype(&BCryptCreateHash) CreateHash = nullptr;
    decltype(&BCryptHashData) HashData = nullptr;
    decltype(&BCryptFinishHash) FinishHash = nullptr;
    decltype(&BCryptDestroyHash) DestroyHash = nullptr;
    decltype(&BCryptVerifySignature) VerifySignature = nullptr;

    TBcrypt() {
        // Its own dependencies come from the system folder too, on every system.
        Module = static_cast<HMODULE>(Winapi::LoadSystemLibrary("bcrypt.dll"));
        if (!Module)
            return;
        OpenAlgorithmProvider = KORVAN_PROC(Module, BCryptOpenAlgorithmProvider);
        CloseAlgorithmProvider = KORVAN_PROC(Module, BCryptCloseAlgorithmProvider);
        ImportKeyPair = KORVAN_PROC(Module, BCryptImportKeyPair);
        DestroyKey = KORVAN_PROC(Module, BCryptDestroyKey);
        CreateHash = KORVAN_PROC(Module, BCryptCreateHash);
        HashData = KORVAN_PROC(Module, BCryptHashData);
        FinishHash = KORVAN_PROC(Module, BCryptFinishHash);
        DestroyHash = KORVAN_PROC(Module, BCryptDestroyHash);
        VerifySignature = KORVAN_PROC(Module, BCryptVerifySignature);
    }
    ~TBcrypt() {
        if (Module)
            FreeLibrary(Module);
    }
    TBcrypt(const TBcrypt&) = delete;
    TBcrypt& operator=(const TBcrypt&) = delete;

    bool Complete() const {
        return OpenAlgorithmProvider && CloseAlgorithmProvider && ImportKeyPair && DestroyKey &&
               CreateHash && HashData && FinishHash && DestroyHash && VerifySignature;
    }
};

// An algorithm provider, closed again on every path.
struct TAlgorithm {
    const TBcrypt& Api;
    BCRYPT_ALG_HANDLE Handle = nullptr;
    TAlgorithm(const TBcrypt& A, LPCWSTR Name) : Api(A) {
        if (Api.OpenAlgorithmProvider(&Handle, Name, nullptr, 0) != StatusSuccess)
            Handle = nullptr;
    }
    ~TAlgorithm() {
        if (Handle)
            Api.CloseAlgorithmProvider(Handle, 0);
    }
    TAlgorithm(const TAlgorithm&) = delete;
    TAlgorithm& operator=(const TAlgorithm&) = delete;
};

bool Sha256(const TBcrypt& Api, const std::string& Message, UCHAR (&Digest)[32]) {
    TAlgorithm Algorithm(Api, BCRYPT_SHA256_ALGORITHM);
    BCRYPT_HASH_HANDLE Hash = nullptr;
    if (!Algorithm.Handle ||
        Api.CreateHash(Algorithm.Handle, &Hash, nullptr, 0, nullptr, 0, 0) != StatusSuccess)
        return false;
    // HashData takes a non-const pointer but only reads, and a ULONG size: fed in pieces.
    constexpr std::size_t Piece = 0x40000000;
    bool Done = true;
    for (std::size_t At = 0; Done && At < Message.size(); At += Piece) {
        const std::size_t Size = std::min(Piece, Message.size() - At);
        Done = Api.HashData(Hash, reinterpret_cast<PUCHAR>(const_cast<char*>(Message.data() + At)),
                            static_cast<ULONG>(Size), 0) == StatusSuccess;
    }
    Done = Done && Api.FinishHash(Hash, Digest, sizeof Digest, 0) == StatusSuccess;
    Api.DestroyHash(Hash);
    return Done;
}

} // namespace

bool VerifyP256Sha256(const std::array<std::uint8_t, 64>& PublicKey, const std::string& Message,
                      const std::array<std::uint8_t, 64>& Signature) {
    try {
        const TBcrypt Api;
        if (!Api.Complete())
            return false;
        UCHAR Digest[32];
        if (!Sha256(Api, Message, Digest))
            return false;

        // BCRYPT_ECCKEY_BLOB: the magic and the coordinate size, then X and Y.
        UCHAR Blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
        const BCRYPT_ECCKEY_BLOB Header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
        std::memcpy(Blob, &Header, sizeof Header);
        std::memcpy(Blob + sizeof Header, PublicKey.data(), PublicKey.size());
        TAlgorithm Ecdsa(Api, BCRYPT_ECDSA_P256_ALGORITHM);
        // No BCRYPT_NO_KEY_VALIDATION, and it must stay out: a key that is no point of the curve
        // lets a chosen signature verify (the signature table's off-curve row). On Windows the
        // refusal of such a key rests on CNG validating imported keys by default, as documented.
        // Wine's BCryptImportKeyPair accepts an off-curve point even without the flag, and such
        // a key is refused only later, inside BCryptVerifySignature.
        BCRYPT_KEY_HANDLE Key = nullptr;
        if (!Ecdsa.Handle || Api.ImportKeyPair(Ecdsa.Handle, nullptr, BCRYPT_ECCPUBLIC_BLOB, &Key,
                                               Blob, sizeof Blob, 0) != StatusSuccess)
            return false;
        // CNG takes r then s, each 32 bytes big-endian: the signature's own layout.
        UCHAR RS[64];
        std::memcpy(RS, Signature.data(), sizeof RS);
        const NTSTATUS Status =
            Api.VerifySignature(Key, nullptr, Digest, sizeof Digest, RS, sizeof RS, 0);
        Api.DestroyKey(Key);
        return Status == StatusSuccess;
    } catch (...) {
        return false;
    }
}

} // namespace Crypto
