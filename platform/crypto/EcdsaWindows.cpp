// The system's CNG. bcrypt.dll is loaded here, on the first verification, from the system folder
// only, and its functions are looked up by name: a launcher that never checks a signature (no key
// set) loads nothing beyond what it always did, and a bcrypt.dll planted beside it is never used.
#include "crypto/Ecdsa.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace Crypto {

namespace {

constexpr NTSTATUS StatusSuccess = 0;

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
        Module = LoadLibraryExA("bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!Module) {
            // Windows 7 without the search-path update refuses the flag: the full path instead.
            char Folder[MAX_PATH];
            const UINT Size = GetSystemDirectoryA(Folder, MAX_PATH);
            if (Size == 0 || Size >= MAX_PATH)
                return;
            Module = LoadLibraryExA((std::string(Folder, Size) + "\\bcrypt.dll").c_str(), nullptr,
                                    0);
        }
        if (!Module)
            return;
        Find(OpenAlgorithmProvider, "BCryptOpenAlgorithmProvider");
        Find(CloseAlgorithmProvider, "BCryptCloseAlgorithmProvider");
        Find(ImportKeyPair, "BCryptImportKeyPair");
        Find(DestroyKey, "BCryptDestroyKey");
        Find(CreateHash, "BCryptCreateHash");
        Find(HashData, "BCryptHashData");
        Find(FinishHash, "BCryptFinishHash");
        Find(DestroyHash, "BCryptDestroyHash");
        Find(VerifySignature, "BCryptVerifySignature");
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

private:
    template <class TFunction> void Find(TFunction& Function, const char* Name) {
        Function = reinterpret_cast<TFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(Module, Name)));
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
