#pragma once
// Signature verification for trusted update offers: ECDSA over P-256 with SHA-256. OpenSSL's
// libcrypto natively; on Windows the system's CNG (bcrypt.dll), loaded on the first call only.

#include <array>
#include <cstdint>
#include <string>

namespace Crypto {

// True only when Signature (r then s, 32 bytes each, big-endian) is a valid signature over the
// SHA-256 hash of Message by the public key PublicKey (the point's X then Y, 32 bytes each,
// big-endian). Every failure is false: a key that is not a point of the curve, a system without
// the algorithms. Never throws.
bool VerifyP256Sha256(const std::array<std::uint8_t, 64>& PublicKey, const std::string& Message,
                      const std::array<std::uint8_t, 64>& Signature);

} // namespace Crypto
