#pragma once
// Signed answers: the one encoding a launcher with a public key acts on, and the bytes that the
// maker's signature covers. Nothing here does cryptography: the verifier is handed in, so the
// strict parsing can be tested and fuzzed on its own.
//
//   OK~<target>~<message>~<mode>~<expiry>~<signature>
//
// expiry: exactly 10 decimal digits, seconds since 1970-01-01 00:00:00 UTC, valid up to and
// including that second; signature: r then s, 32 bytes each big-endian, as 128 lowercase hex
// digits. The public key is the P-256 point's X then Y, likewise 128 lowercase hex digits; a
// launcher may carry up to four of them, separated by single spaces (the current key and the next
// ones, for rotating the signing key), and acts on an answer any of them verifies.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A public key (X then Y) or a signature (r then s): two 32-byte big-endian numbers.
using TP256Pair = std::array<std::uint8_t, 64>;

// True only for a valid ECDSA P-256 signature over SHA-256 of Message by Key.
using TSignatureVerifier = bool (*)(const TP256Pair& Key, const std::string& Message,
                                    const TP256Pair& Signature);

enum class TSignatureCheck {
    Valid,
    MalformedKey,        // the key text is not one to four keys as ParsePublicKeys reads them
    MalformedAnswer,     // not six fields, or an expiry or signature field not in its one form
    SignatureOutOfRange, // r or s is 0 or not below the group order
    Expired,             // the clock is past the expiry
    BadSignature,        // the verifier refused it (another key, a changed field or URL)
};

// A few words for the maker's tools, e.g. "expired".
const char* DescribeSignatureCheck(TSignatureCheck Check);

struct TSignedAnswer {
    std::array<std::string, 4> Fields; // status, target, message, mode, byte for byte
    std::string Expiry;                // its 10 digits, as signed
    std::int64_t ExpiryTime = 0;       // the same in seconds
    TP256Pair Signature{};
};

// Exactly 128 lowercase hex digits into 64 bytes; false for anything else.
bool ParseP256Pair(const std::string& Text, TP256Pair& Out);
// The most keys one CNU_PublicKey carries: each answer costs at most this many verifications.
constexpr std::size_t MaxPublicKeys = 4;
// One to MaxPublicKeys keys, each exactly 128 lowercase hex digits, separated by single spaces,
// nothing before the first or after the last; false (Out untouched) for anything else, so a list
// with one broken entry never quietly trusts the rest.
bool ParsePublicKeys(const std::string& Text, std::vector<TP256Pair>& Out);
// Exactly six tilde-separated fields, the last two in their one form. Nothing is trimmed.
bool ParseSignedAnswer(const std::string& Answer, TSignedAnswer& Out);
// r and s both in [1, n - 1], n the order of P-256's group.
bool SignatureInRange(const TP256Pair& Signature);

// The signed bytes: the context string, the query URL, fields 0 to 3 and the expiry's digits,
// each as its length (4 bytes big-endian) followed by its bytes, so no two ways of splitting the
// same characters into fields give the same message.
std::string SignedMessage(const std::string& URL, const std::array<std::string, 4>& Fields,
                          const std::string& Expiry);

// Whether Answer may be acted on by a launcher with the public key or keys KeyText that sent the
// query whose signed URL is URL, at NowUtc (seconds since 1970). The cheap checks come first;
// Verify runs last, once per carried key until one accepts.
TSignatureCheck CheckSignedAnswer(const std::string& KeyText, const std::string& URL,
                                  const std::string& Answer, std::int64_t NowUtc,
                                  TSignatureVerifier Verify);

// For the signing side: lowercase hex of Size bytes, and the whole answer text.
std::string LowerHex(const std::uint8_t* Bytes, std::size_t Size);
std::string SignedAnswerText(const std::array<std::string, 4>& Fields, const std::string& Expiry,
                             const TP256Pair& Signature);
