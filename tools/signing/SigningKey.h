#pragma once
// The maker's P-256 signing key, kept by OpenSSL: made, stored as an unencrypted PKCS#8 PEM file
// readable by its owner only, read back, and used to sign answers. Failures throw
// std::runtime_error with a message for the maker.

#include <memory>
#include <string>

#include "SignedAnswer.h"

class TSigningKey {
public:
    static TSigningKey Generate();
    // Reads a PEM private key; anything but a P-256 key is refused.
    static TSigningKey ReadPem(const std::string& Path);

    TSigningKey(TSigningKey&&) noexcept;
    TSigningKey& operator=(TSigningKey&&) noexcept;
    ~TSigningKey();

    // Creates Path with mode 0600 from the start; an existing file is never overwritten.
    void WritePemNew(const std::string& Path) const;
    // X then Y, as CNU_PublicKey holds them.
    TP256Pair PublicKey() const;
    // An ECDSA signature over SHA-256 of Message: r then s.
    TP256Pair Sign(const std::string& Message) const;

private:
    struct TImpl;
    explicit TSigningKey(std::unique_ptr<TImpl> Impl);
    std::unique_ptr<TImpl> FImpl;
};
