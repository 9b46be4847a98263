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
// cnu-fetch --launcher PATH: reports what the launcher at PATH would do here and now, without
// running it or changing anything (LauncherReport.h); exit status 0 when it would show an offer,
// 1 when it would offer nothing, 2 when PATH is no launcher that can be read (the native build
// reads none).

#include "BinaryOutput.h"
#include "LauncherReport.h"
#include "TerminalText.h"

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
    std::fprintf(stderr, "usage: cnu-fetch [--ca CA.pem] [--key PUBLIC_KEY] URL\n"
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

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> Args(argv + 1, argv + argc);
    if (!Args.empty() && Args[0] == "--launcher")
        return Args.size() == 2 ? ReportLauncher(Args[1], stdout) : Usage();
    std::size_t At = 0;
    std::string Ca, Key;
    bool Keyed = false;
    if (At + 1 < Args.size() && Args[At] == "--ca") {
        Ca = Args[At + 1];
        At += 2;
    }
    if (At + 1 < Args.size() && Args[At] == "--key") {
        Key = Args[At + 1];
        Keyed = true;
        At += 2;
    }
    if (At + 1 != Args.size() || Args[At].rfind("--", 0) == 0)
        return Usage();
    const std::string URL = Args[At];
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
    if (!Keyed) {
        if (!Failure.empty())
            std::fprintf(stderr, "cnu-fetch: %s\n", Failure.c_str());
        return 0;
    }
    // The one line says everything, the fetch's failure included.
    if (!Failure.empty()) {
        std::fprintf(stderr, "signature: invalid (no answer: %s)\n", Failure.c_str());
        return 1;
    }
    const TSignatureCheck Check = CheckSignedAnswer(Key, WireUrl(AnsweredURL), Answer,
                                                    UtcNowSeconds(), Crypto::VerifyP256Sha256);
    if (Check == TSignatureCheck::Valid) {
        std::fprintf(stderr, "signature: valid\n");
        return 0;
    }
    std::fprintf(stderr, "signature: invalid (%s)\n", DescribeSignatureCheck(Check));
    return 1;
}
