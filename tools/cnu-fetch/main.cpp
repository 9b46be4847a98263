// cnu-fetch URL: prints the answer text the update check would get for URL, byte for byte, or NO
// when the fetch fails (then with a one-line reason on standard error). Exit status 0 either way.
//
// cnu-fetch --key KEY URL: the same, then checks the answer as a launcher whose CNU_PublicKey is
// KEY (one key or a list) and whose query is URL would: against the URL as the request carried it
// (WireUrl). One line "signature: valid" or "signature: invalid (reason)" on standard error, exit
// status 0 or 1. A KEY that no launcher could carry is a usage error (2).
//
// cnu-fetch --launcher PATH: reports what the launcher at PATH would do here and now, without
// running it or changing anything (LauncherReport.h); exit status 0 when it would show an offer,
// 1 when it would offer nothing, 2 when PATH is no launcher that can be read (the native build
// reads none).

#include "BinaryOutput.h"
#include "LauncherReport.h"

#include "SignedAnswer.h"
#include "crypto/Ecdsa.h"
#include "net/HttpRequest.h"
#include "net/IdHTTP.h"
#include "rtl/DateTime.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The reason quotes the URL and the server's bytes: control characters would break its one line.
std::string OneLine(std::string Text) {
    for (char& C : Text) {
        const unsigned char U = static_cast<unsigned char>(C);
        if (U < 0x20 || U == 0x7F) {
            C = '?';
        }
    }
    return Text;
}

} // namespace

int main(int argc, char** argv) {
    const bool Launcher = argc >= 2 && std::string(argv[1]) == "--launcher";
    if (Launcher && argc == 3)
        return ReportLauncher(argv[2], stdout);
    const bool Keyed = argc == 4 && std::string(argv[1]) == "--key";
    if ((argc != 2 && !Keyed) || Launcher) {
        std::fprintf(stderr, "usage: cnu-fetch [--key PUBLIC_KEY] URL\n"
                             "       cnu-fetch --launcher PATH\\launcher.exe\n");
        return 2;
    }
    const std::string Key = Keyed ? argv[2] : "";
    const std::string URL = argv[argc - 1];
    std::vector<TP256Pair> Unused;
    if (Keyed && !ParsePublicKeys(Key, Unused)) {
        std::fprintf(stderr, "cnu-fetch: the key must be 1 to 4 keys of 128 lowercase hex digits "
                             "separated by single spaces, as cnu-keygen prints them\n");
        return 2;
    }
    SetBinaryOutput(stdout);
    std::string Answer;
    std::string Failure;
    try {
        TIdHTTP Http;
        Http.ConnectTimeout = 2500; // as the update check sets it
        Answer = Http.Get(URL);
    } catch (const std::exception& Error) {
        Answer = "NO";
        Failure = OneLine(Error.what());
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
    const TSignatureCheck Check =
        CheckSignedAnswer(Key, WireUrl(URL), Answer, UtcNowSeconds(), Crypto::VerifyP256Sha256);
    if (Check == TSignatureCheck::Valid) {
        std::fprintf(stderr, "signature: valid\n");
        return 0;
    }
    std::fprintf(stderr, "signature: invalid (%s)\n", DescribeSignatureCheck(Check));
    return 1;
}
