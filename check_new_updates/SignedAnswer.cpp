/*
 * Parses and checks signed update answers and builds the exact bytes a signature covers, leaving
 * the cryptography to a verifier passed in. CheckSignedAnswer runs the steps in order:
 * ParsePublicKeys on the key text, ParseSignedAnswer on the answer, SignatureInRange on r and s,
 * the expiry against the clock, then SignedMessage and one Verify call per key until one accepts.
 * The parsers accept one spelling per value, and LowerHex and SignedAnswerText write that spelling
 * for the signing side.
 */
#include "SignedAnswer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace {

const char* const Context = "korvan-cnu-answer-v1";
constexpr std::size_t ExpiryDigits = 10;
constexpr std::size_t FieldCount = 6;

// The order n of P-256's group, big-endian.
constexpr std::array<std::uint8_t, 32> GroupOrder = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// Lowercase hex only: one spelling per byte, so one text per signature and per key.
int HexDigit(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

// The 32-byte big-endian number at From is in [1, n - 1].
bool ScalarInRange(const std::uint8_t* From) {
    // Zero fails first. For equal-length big-endian arrays, lexicographic order is numeric order,
    // so "strictly less than the order" means at most n - 1.
    const bool Zero = std::all_of(From, From + 32, [](std::uint8_t B) { return B == 0; });
    return !Zero &&
           std::lexicographical_compare(From, From + 32, GroupOrder.begin(), GroupOrder.end());
}

void AppendWithLength(std::string& Out, const std::string& Bytes) {
    if (Bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("a signed field longer than 4 GiB");
    const auto Size = static_cast<std::uint32_t>(Bytes.size());
    // The length prefix is written highest byte first: a 300-byte field gets 00 00 01 2C.
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        Out += static_cast<char>((Size >> Shift) & 0xFF);
    Out += Bytes;
}

} // namespace

const char* DescribeSignatureCheck(TSignatureCheck Check) {
    switch (Check) {
    case TSignatureCheck::Valid:
        return "valid";
    case TSignatureCheck::MalformedKey:
        return "the key is not 1 to 4 keys of 128 lowercase hex digits separated by single spaces";
    case TSignatureCheck::MalformedAnswer:
        return "not a signed answer of six fields with a 10-digit expiry and a 128-digit signature";
    case TSignatureCheck::SignatureOutOfRange:
        return "r or s is not between 1 and the group order";
    case TSignatureCheck::Expired:
        return "expired";
    case TSignatureCheck::BadSignature:
        return "the signature does not match this key, answer and URL";
    }
    return "unknown";
}

bool ParseP256Pair(const std::string& Text, TP256Pair& Out) {
    // Each byte takes exactly two digits, high then low, so "3f" gives 63. A wrong length, an
    // uppercase letter or any other non-hex character fails, possibly after Out already holds some
    // bytes.
    if (Text.size() != 2 * Out.size())
        return false;
    for (std::size_t I = 0; I < Out.size(); ++I) {
        const int High = HexDigit(Text[2 * I]);
        const int Low = HexDigit(Text[2 * I + 1]);
        if (High < 0 || Low < 0)
            return false;
        Out[I] = static_cast<std::uint8_t>(High * 16 + Low);
    }
    return true;
}

bool ParsePublicKeys(const std::string& Text, std::vector<TP256Pair>& Out) {
    constexpr std::size_t KeyDigits = 2 * std::tuple_size<TP256Pair>::value;
    // Every key and the single space after all but the last: the length alone settles the count.
    if (Text.size() % (KeyDigits + 1) != KeyDigits)
        return false;
    // For two keys the length is 128 + 1 + 128 = 257; 257 % 129 = 128 passes, and 257 / 129 + 1 =
    // 2.
    const std::size_t Count = Text.size() / (KeyDigits + 1) + 1;
    if (Count > MaxPublicKeys)
        return false;
    std::vector<TP256Pair> Keys(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        const std::size_t At = I * (KeyDigits + 1);
        // The length check fixes where the separators sit but not what they are, so each one is
        // checked here.
        if (I > 0 && Text[At - 1] != ' ')
            return false;
        if (!ParseP256Pair(Text.substr(At, KeyDigits), Keys[I]))
            return false;
    }
    // Out changes only after every key has parsed.
    Out = std::move(Keys);
    return true;
}

bool ParseSignedAnswer(const std::string& Answer, TSignedAnswer& Out) {
    std::array<std::string, FieldCount> Fields;
    std::size_t Count = 0;
    std::size_t Start = 0;
    // Each pass takes the text up to the next tilde, or the rest when none is left. A trailing
    // tilde therefore adds an empty field, so "a~" gives two fields.
    for (;;) {
        const std::size_t Tilde = Answer.find('~', Start);
        if (Count == FieldCount)
            return false; // a seventh field
        Fields[Count++] = Answer.substr(Start, Tilde == std::string::npos ? Tilde : Tilde - Start);
        if (Tilde == std::string::npos)
            break;
        Start = Tilde + 1;
    }
    if (Count != FieldCount)
        return false;

    const std::string& Expiry = Fields[4];
    if (Expiry.size() != ExpiryDigits ||
        !std::all_of(Expiry.begin(), Expiry.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return false;
    // Ten digits stay below 10^10, so the value fits in int64: "0000000060" gives 60 seconds.
    std::int64_t Seconds = 0;
    for (char C : Expiry)
        Seconds = Seconds * 10 + (C - '0');
    TP256Pair Signature;
    if (!ParseP256Pair(Fields[5], Signature))
        return false;

    // Out is written only after every check has passed.
    for (std::size_t I = 0; I < Out.Fields.size(); ++I)
        Out.Fields[I] = Fields[I];
    Out.Expiry = Expiry;
    Out.ExpiryTime = Seconds;
    Out.Signature = Signature;
    return true;
}

bool SignatureInRange(const TP256Pair& Signature) {
    return ScalarInRange(Signature.data()) && ScalarInRange(Signature.data() + 32);
}

std::string SignedMessage(const std::string& URL, const std::array<std::string, 4>& Fields,
                          const std::string& Expiry) {
    // The order here is part of the format: the signer must build the same sequence of context,
    // URL, four fields and expiry.
    std::string Message;
    AppendWithLength(Message, Context);
    AppendWithLength(Message, URL);
    for (const std::string& Field : Fields)
        AppendWithLength(Message, Field);
    AppendWithLength(Message, Expiry);
    return Message;
}

TSignatureCheck CheckSignedAnswer(const std::string& KeyText, const std::string& URL,
                                  const std::string& Answer, std::int64_t NowUtc,
                                  TSignatureVerifier Verify) {
    std::vector<TP256Pair> Keys;
    if (!ParsePublicKeys(KeyText, Keys))
        return TSignatureCheck::MalformedKey;
    TSignedAnswer Parsed;
    if (!ParseSignedAnswer(Answer, Parsed))
        return TSignatureCheck::MalformedAnswer;
    // Some verifiers accept scalars at or above the order after reducing them; we never do.
    if (!SignatureInRange(Parsed.Signature))
        return TSignatureCheck::SignatureOutOfRange;
    // Equal to the expiry still passes: the answer is valid through that second.
    if (NowUtc > Parsed.ExpiryTime)
        return TSignatureCheck::Expired;
    const std::string Message = SignedMessage(URL, Parsed.Fields, Parsed.Expiry);
    // Keys are tried in the order the text lists them, and the first acceptance ends the loop.
    for (const TP256Pair& Key : Keys) {
        if (Verify(Key, Message, Parsed.Signature))
            return TSignatureCheck::Valid;
    }
    return TSignatureCheck::BadSignature;
}

std::string LowerHex(const std::uint8_t* Bytes, std::size_t Size) {
    const char* const Digits = "0123456789abcdef";
    std::string Text;
    Text.reserve(2 * Size);
    for (std::size_t I = 0; I < Size; ++I) {
        // High nibble then low: byte 0x3F becomes "3f", the spelling HexDigit accepts.
        Text += Digits[Bytes[I] >> 4];
        Text += Digits[Bytes[I] & 0x0F];
    }
    return Text;
}

std::string SignedAnswerText(const std::array<std::string, 4>& Fields, const std::string& Expiry,
                             const TP256Pair& Signature) {
    std::string Text;
    for (const std::string& Field : Fields)
        Text += Field + "~";
    // A field containing a tilde would split into more than six fields, and ParseSignedAnswer
    // would refuse the text.
    return Text + Expiry + "~" + LowerHex(Signature.data(), Signature.size());
}
