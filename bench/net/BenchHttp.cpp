// One short answer from a loopback server, fetched with TIdHTTP, with libcurl making a new easy
// handle per request (as the launcher makes a new client per check), and with libcurl reusing one
// handle (its set-up paid once; a new connection per request all the same, like ours), against the
// same server in the same run. The repetitions of the three run interleaved in a random order
// (unless the command line says otherwise), so a slow spell of the machine falls on all of them.
// Prints the medians, the time a blackholed connect and a trickling server take to fail, and last
// the ratios of the medians.

#include "../../tests/net/LoopbackServer.h"

#include "client/IdHTTP.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string Answer = "OK~https://korvan.example/download~A new version is ready~MB_YESNO";

TLoopbackServer& Server() {
    static TLoopbackServer Instance({Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                          std::to_string(Answer.size()) + "\r\n\r\n" + Answer)});
    return Instance;
}

std::string Url(std::uint16_t Port) {
    return "http://127.0.0.1:" + std::to_string(Port) + "/checknewupdates.php?version=1.0";
}

void BM_TIdHTTP(benchmark::State& State) {
    const std::string Target = Url(Server().Port());
    for (auto _ : State) {
        TIdHTTP Http;
        Http.ConnectTimeout = 2500;
        const std::string Body = Http.Get(Target);
        if (Body != Answer) {
            State.SkipWithError("wrong answer");
            break;
        }
    }
}

std::size_t Collect(char* Data, std::size_t Size, std::size_t Count, void* Into) {
    static_cast<std::string*>(Into)->append(Data, Size * Count);
    return Size * Count;
}

// The options both libcurl variants fetch with.
void SetOptions(CURL* Curl, const std::string& Target, std::string& Body) {
    curl_easy_setopt(Curl, CURLOPT_URL, Target.c_str());
    curl_easy_setopt(Curl, CURLOPT_PROXY, ""); // never a proxy from the environment
    curl_easy_setopt(Curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT_MS, 2500L);
    // No signals, as in a multi-threaded program (and like ours, which uses none).
    curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Body);
}

void BM_libcurl(benchmark::State& State) {
    const std::string Target = Url(Server().Port());
    for (auto _ : State) {
        std::string Body;
        CURL* Curl = curl_easy_init();
        SetOptions(Curl, Target, Body);
        const CURLcode Code = curl_easy_perform(Curl);
        curl_easy_cleanup(Curl);
        if (Code != CURLE_OK || Body != Answer) {
            State.SkipWithError("libcurl fetch failed");
            break;
        }
    }
}

void BM_libcurl_reused(benchmark::State& State) {
    const std::string Target = Url(Server().Port());
    std::string Body;
    CURL* Curl = curl_easy_init();
    SetOptions(Curl, Target, Body);
    // A new connection for every request, as TIdHTTP makes: only the handle is reused.
    curl_easy_setopt(Curl, CURLOPT_FORBID_REUSE, 1L);
    for (auto _ : State) {
        Body.clear();
        const CURLcode Code = curl_easy_perform(Curl);
        if (Code != CURLE_OK || Body != Answer) {
            State.SkipWithError("libcurl fetch failed");
            break;
        }
    }
    curl_easy_cleanup(Curl);
}

BENCHMARK(BM_TIdHTTP)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_libcurl)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_libcurl_reused)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);

// Keeps the median real time of each benchmark besides printing as usual.
class TMedianReporter : public benchmark::ConsoleReporter {
public:
    TMedianReporter() : ConsoleReporter(OO_Tabular) {}

    std::map<std::string, double> Medians;

    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& R : Runs) {
            if (R.aggregate_name == "median") {
                Medians[R.run_name.function_name] = R.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

// How long a fetch takes to fail, in seconds.
double SecondsToFail(const std::string& Target) {
    const auto Start = std::chrono::steady_clock::now();
    try {
        TIdHTTP Http;
        Http.ConnectTimeout = 2500;
        Http.Get(Target);
        std::printf("unexpected success for %s\n", Target.c_str());
    } catch (const EIdHTTPError&) {
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Interleaved by default; a later --benchmark_enable_random_interleaving=false wins.
    std::vector<char*> Args(argv, argv + argc);
    char Interleave[] = "--benchmark_enable_random_interleaving=true";
    Args.insert(Args.begin() + 1, Interleave);
    int ArgCount = static_cast<int>(Args.size());
    Args.push_back(nullptr);
    benchmark::Initialize(&ArgCount, Args.data());
    TMedianReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);

    {
        TBlackholeServer Blackhole;
        std::printf("blackholed connect failed after %.2f s\n",
                    SecondsToFail(Url(Blackhole.Port())));
    }
    {
        TLoopbackServer Trickle({Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"),
                                 ::Trickle(std::string(100, 'x'), 100)});
        std::printf("trickling server failed after %.2f s\n", SecondsToFail(Url(Trickle.Port())));
    }

    const double Ours = Reporter.Medians["BM_TIdHTTP"];
    const double Curl = Reporter.Medians["BM_libcurl"];
    const double Reused = Reporter.Medians["BM_libcurl_reused"];
    std::printf("median TIdHTTP: %.1f us, median libcurl: %.1f us, median libcurl reused: %.1f us\n",
                Ours / 1000.0, Curl / 1000.0, Reused / 1000.0);
    std::printf("ratio ours/libcurl reused handle: %.3f\n", Reused > 0 ? Ours / Reused : 0.0);
    std::printf("ratio ours/libcurl: %.3f\n", Curl > 0 ? Ours / Curl : 0.0);
    curl_global_cleanup();
    return 0;
}
