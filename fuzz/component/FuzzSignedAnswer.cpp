// Arbitrary answers through the signed-answer check of a launcher with a key, the verifier stood
// in for by one that accepts everything: what remains is the parsing, which must accept exactly
// the one encoding, hand the verifier exactly the signed bytes, and agree with the offer's split.
// The same bytes read as a CNU_PublicKey list: one spelling per list, too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CheckNewUpdates.h"
#include "SignedAnswer.h"

namespace {

const char* const Key = "a7df29cb9c869ddf52d6778f86f43dfb4ab00376d0214bb8edfa663311ff4f94"
                        "8b6ab98508b7fe78520a76ba386bff7090a5d58e21aaf65d135a933aac730b51";
const char* const URL =
    "http://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0";
constexpr std::int64_t FuzzNow = 4102444800;

int Calls = 0;
std::string Message;

bool AcceptEverything(const TP256Pair&, const std::string& M, const TP256Pair&) {
    ++Calls;
    Message = M;
    return true;
}

void Check(bool Condition) {
    if (!Condition)
        __builtin_trap();
}

// The message's parts, read back through their length prefixes; false unless they use it all.
bool ReadParts(const std::string& M, tstringarray& Parts) {
    std::size_t At = 0;
    while (At < M.size()) {
        if (M.size() - At < 4)
            return false;
        std::uint32_t Size = 0;
        for (int I = 0; I < 4; ++I)
            Size = Size << 8 | static_cast<unsigned char>(M[At + I]);
        At += 4;
        if (M.size() - At < Size)
            return false;
        Parts.push_back(M.substr(At, Size));
        At += Size;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static TCheckNewUpdates* Cnu = new TCheckNewUpdates(nullptr);
    const std::string Answer(reinterpret_cast<const char*>(Data), Size);
    std::vector<TP256Pair> Keys;
    if (ParsePublicKeys(Answer, Keys)) {
        Check(!Keys.empty() && Keys.size() <= MaxPublicKeys);
        std::string Joined;
        for (const TP256Pair& K : Keys)
            Joined += (Joined.empty() ? "" : " ") + LowerHex(K.data(), K.size());
        Check(Joined == Answer);
    }

    Calls = 0;
    Message.clear();
    const TSignatureCheck Result = CheckSignedAnswer(Key, URL, Answer, FuzzNow, AcceptEverything);

    TSignedAnswer Parsed;
    const bool Parses = ParseSignedAnswer(Answer, Parsed);
    // One encoding: whatever parses writes back to the very same text.
    if (Parses)
        Check(SignedAnswerText(Parsed.Fields, Parsed.Expiry, Parsed.Signature) == Answer);
    const bool Acceptable =
        Parses && SignatureInRange(Parsed.Signature) && FuzzNow <= Parsed.ExpiryTime;
    Check((Result == TSignatureCheck::Valid) == Acceptable);
    Check(Calls == (Acceptable ? 1 : 0));
    if (!Acceptable)
        return 0;

    // The verifier saw the context, the URL, fields 0 to 3 and the expiry, nothing else.
    tstringarray Parts;
    Check(ReadParts(Message, Parts));
    Check(Parts.size() == 7 && Parts[0] == "korvan-cnu-answer-v1" && Parts[1] == URL);
    // The offer reads the same first four fields that were signed.
    const tstringarray Fields = Cnu->CNU_Split(Answer, '~');
    Check(Fields.size() == 6);
    for (std::size_t I = 0; I < 4; ++I)
        Check(Parts[2 + I] == Fields[I] && Fields[I] == Parsed.Fields[I]);
    Check(Parts[6] == Fields[4] && Parts[6].size() == 10);
    return 0;
}
