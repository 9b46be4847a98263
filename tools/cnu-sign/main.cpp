// cnu-sign PRIVATE.pem URL VALIDITY_SECONDS STATUS TARGET MESSAGE MODE: prints, with no line break
// after it, the signed answer STATUS~TARGET~MESSAGE~MODE~EXPIRY~SIGNATURE for the query URL, valid
// until now + VALIDITY_SECONDS. URL is the query as the form file configures it; what is signed
// is the URL as the request carries it (WireUrl: the Host header, which drops port 80, and the
// request line's path, "/" when there is none), as the launcher checks it and the server signs it.
// Exit status 0, 1 on a failure, 2 on a usage error.

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "SigningKey.h"
#include "net/HttpError.h"
#include "net/HttpRequest.h"
#include "rtl/DateTime.h"

namespace {

constexpr std::int64_t LastExpiry = 9999999999; // the largest that fits 10 digits

int Usage(const char* Why) {
    std::fprintf(stderr,
                 "cnu-sign: %s\nusage: cnu-sign PRIVATE.pem URL VALIDITY_SECONDS STATUS TARGET "
                 "MESSAGE MODE\n",
                 Why);
    return 2;
}

// Decimal digits only, at most 10 of them (a validity beyond the last expiry is refused later).
bool ParseSeconds(const std::string& Text, std::int64_t& Seconds) {
    if (Text.empty() || Text.size() > 10)
        return false;
    Seconds = 0;
    for (char C : Text) {
        if (C < '0' || C > '9')
            return false;
        Seconds = Seconds * 10 + (C - '0');
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8)
        return Usage("seven arguments are needed");
    std::string URL;
    try {
        URL = WireUrl(argv[2]);
    } catch (const EIdHTTPError&) {
        return Usage("URL must be an http:// or https:// URL the launcher can query");
    }
    std::int64_t Validity = 0;
    if (!ParseSeconds(argv[3], Validity))
        return Usage("VALIDITY_SECONDS must be a whole number of seconds");
    const std::array<std::string, 4> Fields = {argv[4], argv[5], argv[6], argv[7]};
    for (const std::string& Field : Fields) {
        // A tilde would move the fields the launcher reads.
        if (Field.find('~') != std::string::npos)
            return Usage("a field may not contain '~'");
    }
    const std::int64_t Expiry = UtcNowSeconds() + Validity;
    if (Expiry > LastExpiry)
        return Usage("the expiry would not fit 10 digits");
    char Digits[24];
    std::snprintf(Digits, sizeof Digits, "%010lld", static_cast<long long>(Expiry));

    try {
        const TSigningKey Key = TSigningKey::ReadPem(argv[1]);
        const TP256Pair Signature = Key.Sign(SignedMessage(URL, Fields, Digits));
        const std::string Answer = SignedAnswerText(Fields, Digits, Signature);
        std::fwrite(Answer.data(), 1, Answer.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "cnu-sign: %s\n", Error.what());
        return 1;
    }
}
