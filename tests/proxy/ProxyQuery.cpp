// The proxy cases' client: proxy-query [--system-proxy] URL asks as the component's CNU_Fetch
// does (with CNU_UseSystemProxy set by the flag) and prints its answer (the server's text or NO)
// on one line, then "ms=<n>" and "us=<n>", the time the fetch took. The fetch's trace goes to
// standard error.
#include "client/IdHTTP.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const bool SystemProxy = argc == 3 && std::string(argv[1]) == "--system-proxy";
    if (argc != 2 && !SystemProxy) {
        std::fprintf(stderr, "usage: proxy-query [--system-proxy] URL\n");
        return 2;
    }
    TIdHTTP Http;
    Http.ConnectTimeout = 2500; // as the component sets it
    Http.UseSystemProxy = SystemProxy;
    Http.Trace = [](const std::string& Step) { std::fprintf(stderr, "%s\n", Step.c_str()); };
    const auto Start = std::chrono::steady_clock::now();
    std::string Answer;
    try {
        Answer = Http.Get(argv[argc - 1]);
    } catch (...) {
        Answer = "NO";
    }
    const auto Us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - Start)
                        .count();
    std::printf("%s\nms=%lld\nus=%lld\n", Answer.c_str(), static_cast<long long>(Us / 1000),
                static_cast<long long>(Us));
    return 0;
}
