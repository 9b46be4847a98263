// cnu-fetch URL: prints the answer text the update check would get for URL, byte for byte, or NO
// when the fetch fails (then with a one-line reason on standard error). Exit status 0 either way.

#include "BinaryOutput.h"

#include "net/IdHTTP.h"

#include <cstdio>
#include <string>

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: cnu-fetch URL\n");
        return 2;
    }
    SetBinaryOutput(stdout);
    std::string Answer;
    try {
        TIdHTTP Http;
        Http.ConnectTimeout = 2500; // as the update check sets it
        Answer = Http.Get(argv[1]);
    } catch (const std::exception& Error) {
        Answer = "NO";
        std::fprintf(stderr, "cnu-fetch: %s\n", OneLine(Error.what()).c_str());
    }
    std::fwrite(Answer.data(), 1, Answer.size(), stdout);
    std::fflush(stdout);
    return 0;
}
