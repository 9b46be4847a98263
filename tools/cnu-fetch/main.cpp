// cnu-fetch [--ca FILE] URL: prints the answer text the update check would get for URL, byte for
// byte, or NO when the fetch fails (then with a one-line reason on standard error). Exit status 0
// either way. For an https:// URL the TLS steps (protocol, certificate, verdict) go to standard
// error first, one "fetch: tls: ..." line each. --ca (natively) trusts the CA certificates of a
// PEM file as well as the system's, for testing a server whose certificate a test CA made.
//
// cnu-fetch [--ca FILE] --key KEY URL: the same, then checks the answer as a launcher whose
// CNU_PublicKey is KEY (one key or a list) and whose query is URL would: against the URL as the
// request carried it (WireUrl), an https:// URL falling back to plain HTTP as that launcher's
// would (then checked for the http:// URL). One line "signature: valid" or "signature: invalid
// (reason)" on standard error, exit status 0 or 1. A KEY that no launcher could carry is a usage
// error (2).
//
// cnu-fetch [--ca FILE] [--key KEY] --languages LIST URL: asks as a launcher with
// CNU_UseUserLanguages whose user reads LIST (de-AT,de,en-US: the parameter's own form, which a
// launcher could send; anything else is a usage error, 2) would: the query is URL with
// "&languages=LIST" appended, named on standard error first ("query URL: ..."). The answer still
// goes to standard output byte for byte; it is then read as that launcher reads it (a leading
// byte-order mark dropped, before the signature check too; the texts checked as UTF-8), and
// standard error gets the message as the box would show it ("message: ...", or "message: not
// shown: WHY"), and "direction: right to left" when LIST's first language is written so.
//
// cnu-fetch --launcher PATH: reports what the launcher at PATH would do here and now, without
// running it or changing anything (LauncherReport.h); exit status 0 when it would show an offer,
// 1 when it would offer nothing, 2 when PATH is no launcher that can be read (the native build
// reads none).

#include "BinaryOutput.h"
#include "BoxText.h"
#include "LauncherReport.h"
#include "TerminalText.h"

#include "CheckNewUpdates.h"
#include "Languages.h"
#include "SignedAnswer.h"
#include "client/IdHTTP.h"
#include "crypto/Ecdsa.h"
#include "net/HttpRequest.h"
#include "net/HttpUrl.h"
#include "rtl/DateTime.h"
#include "tls/Tls.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: cnu-fetch [--ca CA.pem] [--key PUBLIC_KEY] [--languages LIST] URL\n"
                 "       cnu-fetch --launcher PATH\\launcher.exe\n");
    return 2;
}

bool IsHttps(const std::string& URL) {
    try {
        return ParseHttpUrl(URL).Https;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether List is a language list a launcher could send: the form LanguagesParameter gives,
// unchanged by it (no tag malformed, repeated or past the count, none empty).
bool IsLanguageList(const std::string& List) {
    std::vector<std::string> Tags(1);
    for (char C : List) {
        if (C == ',')
            Tags.emplace_back();
        else
            Tags.back() += C;
    }
    return !List.empty() && LanguagesParameter(Tags) == List;
}

// The answer as a launcher with CNU_UseUserLanguages reads it: a byte-order mark at its start is
// no part of it.
std::string WithoutBom(const std::string& Answer) {
    return Answer.compare(0, 3, "\xEF\xBB\xBF") == 0 ? Answer.substr(3) : Answer;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> Args(argv + 1, argv + argc);
    if (!Args.empty() && Args[0] == "--launcher")
        return Args.size() == 2 ? ReportLauncher(Args[1], stdout) : Usage();
    std::size_t At = 0;
    std::string Ca, Key, Languages;
    bool HasCa = false, Keyed = false, HasLanguages = false;
    // Each option at most once, in any order, each with its value; then the URL.
    while (At + 1 < Args.size() && Args[At].rfind("--", 0) == 0) {
        const std::string& Option = Args[At];
        const std::string& Value = Args[At + 1];
        if (Option == "--ca" && !HasCa) {
            Ca = Value;
            HasCa = true;
        } else if (Option == "--key" && !Keyed) {
            Key = Value;
            Keyed = true;
        } else if (Option == "--languages" && !HasLanguages) {
            Languages = Value;
            HasLanguages = true;
        } else {
            return Usage();
        }
        At += 2;
    }
    if (At + 1 != Args.size() || Args[At].rfind("--", 0) == 0)
        return Usage();
    if (HasLanguages && !IsLanguageList(Languages)) {
        std::fprintf(stderr,
                     "cnu-fetch: the languages must be 1 to 8 different tags (a letter, then "
                     "letters, digits and '-', at most 35 characters) separated by ',', as "
                     "a launcher sends them: de-AT,de,en-US\n");
        return 2;
    }
    const std::string URL = HasLanguages
                                ? Args[At] + (Args[At].find('?') == std::string::npos ? "?" : "&") +
                                      "languages=" + Languages
                                : Args[At];
    std::vector<TP256Pair> Unused;
    if (Keyed && !ParsePublicKeys(Key, Unused)) {
        std::fprintf(stderr, "cnu-fetch: the key must be 1 to 4 keys of 128 lowercase hex digits "
                             "separated by single spaces, as cnu-keygen prints them\n");
        return 2;
    }
    if (!Ca.empty()) {
        try {
            Tls::AddTrustedCaFile(Ca);
        } catch (const std::exception& Error) {
            std::fprintf(stderr, "cnu-fetch: %s\n", TerminalText(Error.what()).c_str());
            return 2;
        }
    }
    SetBinaryOutput(stdout);
    if (HasLanguages)
        std::fprintf(stderr, "query URL: %s\n", TerminalText(URL).c_str());
    std::string Answer;
    std::string Failure;
    std::string AnsweredURL = URL;
    try {
        TIdHTTP Http;
        Http.ConnectTimeout = 2500; // as the update check sets it
        // As a launcher with a key: only a signed answer may come over plain HTTP.
        Http.AllowPlainFallback = Keyed;
        if (IsHttps(URL)) {
            Http.Trace = [](const std::string& Step) {
                const std::size_t Ms = Step.find(" ms ");
                if (Ms != std::string::npos && Step.compare(Ms + 4, 5, "tls: ") == 0)
                    std::fprintf(stderr, "fetch: %s\n", TerminalText(Step.substr(Ms + 4)).c_str());
            };
        }
        Answer = Http.Get(URL);
        AnsweredURL = Http.AnsweredURL;
    } catch (const std::exception& Error) {
        Answer = "NO";
        Failure = TerminalText(Error.what());
    }
    std::fwrite(Answer.data(), 1, Answer.size(), stdout);
    std::fflush(stdout);
    int Status = 0;
    if (!Keyed) {
        if (!Failure.empty())
            std::fprintf(stderr, "cnu-fetch: %s\n", Failure.c_str());
    } else if (!Failure.empty()) {
        // The one line says everything, the fetch's failure included.
        std::fprintf(stderr, "signature: invalid (no answer: %s)\n", Failure.c_str());
        return 1;
    } else {
        const TSignatureCheck Check =
            CheckSignedAnswer(Key, WireUrl(AnsweredURL), HasLanguages ? WithoutBom(Answer) : Answer,
                              UtcNowSeconds(), Crypto::VerifyP256Sha256);
        if (Check == TSignatureCheck::Valid) {
            std::fprintf(stderr, "signature: valid\n");
        } else {
            std::fprintf(stderr, "signature: invalid (%s)\n", DescribeSignatureCheck(Check));
            Status = 1;
        }
    }
    if (HasLanguages && Failure.empty() && Answer != "NO") {
        // As CNU_Offer of a launcher with the property and this key decides it; the direction
        // from the list given here, not from this machine's user.
        TCheckNewUpdates Cnu(nullptr);
        Cnu.SetCNU_UseUserLanguages(true);
        Cnu.SetCNU_PublicKey(Key);
        TOfferPlan Plan = Cnu.CNU_OfferPlan(Answer, AnsweredURL);
        Plan.RightToLeft = IsRightToLeftLanguage(Languages.substr(0, Languages.find(',')));
        WriteBoxText(Plan, false, stderr);
    }
    return Status;
}
