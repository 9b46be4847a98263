// The TLS cases' client: tls-query [--ca CA.pem] [--key KEY] [--system-proxy] [--plain] SERVER
// makes the update-check component with SERVER as CNU_Server (licence "public", product "korvan",
// version 1.0), CNU_UseHttps unless --plain, the key and the proxy as given, fetches as its
// CNU_Fetch does and decides the offer as CNU_Offer would. It prints the answer (the server's text
// or NO), then "url=<the URL that carried it>", "offer=<ask|inform|none>",
// "signature=<valid|invalid|not checked>" and "ms=<n>", one per line; the fetch's trace goes to
// standard error. --ca (natively) trusts a test CA as well as the system's.
#include "CheckNewUpdates.h"
#include "client/IdHTTP.h"
#include "tls/Tls.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    TCheckNewUpdates Cnu(nullptr);
    Cnu.SetCNU_LicenceName("public");
    Cnu.SetCNU_SoftwareName("korvan");
    Cnu.SetCNU_MajorVersion(1);
    Cnu.SetCNU_MinorVersion(0);
    Cnu.SetCNU_UseHttps(true);
    int At = 1;
    for (; At + 1 < argc; ++At) {
        const std::string Flag = argv[At];
        if (Flag == "--ca" && At + 2 < argc) {
            Tls::AddTrustedCaFile(argv[++At]);
        } else if (Flag == "--key" && At + 2 < argc) {
            Cnu.SetCNU_PublicKey(argv[++At]);
        } else if (Flag == "--system-proxy") {
            Cnu.SetCNU_UseSystemProxy(true);
        } else if (Flag == "--plain") {
            Cnu.SetCNU_UseHttps(false);
        } else {
            break;
        }
    }
    if (At + 1 != argc) {
        std::fprintf(stderr, "usage: tls-query [--ca CA.pem] [--key KEY] [--system-proxy] "
                             "[--plain] SERVER\n");
        return 2;
    }
    Cnu.SetCNU_Server(argv[At]);
    const std::string URL = Cnu.CNU_QueryURL();
    std::unique_ptr<TIdHTTP> Http = Cnu.CNU_NewHttp();
    Http->Trace = [](const std::string& Step) { std::fprintf(stderr, "%s\n", Step.c_str()); };
    const auto Start = std::chrono::steady_clock::now();
    std::string Answer = "NO";
    std::string Answered = "none";
    try {
        Answer = Http->Get(URL);
        Answered = Http->AnsweredURL;
    } catch (...) {
    }
    const auto Us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - Start)
                        .count();
    const TOfferPlan Plan =
        Answer == "NO" ? TOfferPlan() : Cnu.CNU_OfferPlan(Answer, Answered);
    const char* Offer = Plan.Kind == TOfferPlan::TKind::Ask      ? "ask"
                        : Plan.Kind == TOfferPlan::TKind::Inform ? "inform"
                                                                 : "none";
    const char* Signature = !Plan.Checked                               ? "not checked"
                            : Plan.Signature == TSignatureCheck::Valid ? "valid"
                                                                        : "invalid";
    std::printf("%s\nurl=%s\noffer=%s\nsignature=%s\nms=%lld\nus=%lld\n", Answer.c_str(),
                Answered.c_str(), Offer, Signature, static_cast<long long>(Us / 1000),
                static_cast<long long>(Us));
    return 0;
}
