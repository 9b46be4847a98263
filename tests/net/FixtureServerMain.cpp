// fixture_server PORTFILE SECONDS: serves the answer "reached" on 127.0.0.1 for SECONDS, after
// writing its port to PORTFILE. Used by the sandbox's own check (sandbox_check.sh).

#include "LoopbackServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fixture_server PORTFILE SECONDS\n");
        return 2;
    }
    TLoopbackServer Server({Send("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nreached")});
    std::FILE* PortFile = std::fopen(argv[1], "w");
    if (!PortFile) {
        return 1;
    }
    std::fprintf(PortFile, "%u\n", static_cast<unsigned>(Server.Port()));
    std::fclose(PortFile);
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    return 0;
}
