// The Schannel cases' client:
//     tls-probe [--trust CA.der] [--deadline-ms N] [--echo TEXT] [--read N] HOST PORT
// connects to HOST:PORT, starts TLS with HOST as the server name, and prints what came of it, one
// "key: value" line each: result (ok, NoSession, Certificate or Other), message, the session's
// details; with --echo, the line the server sent back for TEXT and whether the session then
// ended after "CLOSE"; with --read N, the next N lines the server sends; last "ms", the time
// Start took. --trust first adds the CA to the current user's root store, as a user who trusts a
// company's own CA would. The trace goes to standard error.
#include "tls/Tls.h"
#include "TlsFailureName.h"

#include <windows.h>

#include <wincrypt.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool Trust(const char* Path) {
    std::ifstream File(Path, std::ios::binary);
    std::vector<char> Der((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    HCERTSTORE Root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0,
                                    CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    if (!Root || Der.empty())
        return false;
    const BOOL Added = CertAddEncodedCertificateToStore(
        Root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(Der.data()),
        static_cast<DWORD>(Der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(Root, 0);
    return Added != FALSE;
}

// One line from the stream (without its line break), or what came before the end.
std::string ReadLine(TTlsStream& Stream, TDeadline Deadline, bool& Ended) {
    std::string Line;
    char C;
    while (true) {
        if (Stream.Receive(&C, 1, Deadline) == 0) {
            Ended = true;
            return Line;
        }
        if (C == '\n')
            return Line;
        Line += C;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> Args(argv + 1, argv + argc);
    int DeadlineMs = 5000;
    std::string Echo;
    bool WithEcho = false;
    int Reads = 0;
    std::size_t I = 0;
    for (; I + 1 < Args.size() && Args[I].rfind("--", 0) == 0; I += 2) {
        if (Args[I] == "--trust") {
            std::printf("trust: %s\n", Trust(Args[I + 1].c_str()) ? "added" : "failed");
        } else if (Args[I] == "--deadline-ms") {
            DeadlineMs = std::stoi(Args[I + 1]);
        } else if (Args[I] == "--echo") {
            Echo = Args[I + 1];
            WithEcho = true;
        } else if (Args[I] == "--read") {
            Reads = std::stoi(Args[I + 1]);
        }
    }
    if (I + 2 != Args.size()) {
        std::fprintf(stderr, "usage: tls-probe [--trust CA.der] [--deadline-ms N] "
                             "[--echo TEXT] HOST PORT\n");
        return 2;
    }
    const std::string Host = Args[I];
    const auto Port = static_cast<std::uint16_t>(std::stoi(Args[I + 1]));
    const auto Trace = [](const std::string& Line) { std::fprintf(stderr, "%s\n", Line.c_str()); };
    TSocket Connection = TSocket::Connect(Host, Port, 2500, 2500, Trace);
    const auto Begin = std::chrono::steady_clock::now();
    const TDeadline Deadline = Begin + std::chrono::milliseconds(DeadlineMs);
    const auto Elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - Begin)
            .count();
    };
    try {
        TTlsStream Stream = TTlsStream::Start(std::move(Connection), Host, Deadline, Trace);
        const long long Ms = Elapsed();
        const TTlsSessionInfo& Info = Stream.Info();
        std::printf("result: ok\nprotocol: %s\ncipher: %s\nsubject: %s\nissuer: %s\n"
                    "not-before: %s\nnot-after: %s\nverdict: %s\n",
                    Info.Protocol.c_str(), Info.Cipher.c_str(), Info.Subject.c_str(),
                    Info.Issuer.c_str(), Info.NotBefore.c_str(), Info.NotAfter.c_str(),
                    Info.Verdict.c_str());
        if (WithEcho) {
            const std::string Line = Echo + "\n";
            Stream.SendAll(Line.data(), Line.size(), Deadline);
            bool Ended = false;
            std::printf("echo: %s\n", ReadLine(Stream, Deadline, Ended).c_str());
            Stream.SendAll("CLOSE\n", 6, Deadline);
            std::string Rest;
            while (!Ended)
                Rest += ReadLine(Stream, Deadline, Ended);
            std::printf("after-close: ended, %u bytes\n", static_cast<unsigned>(Rest.size()));
        }
        for (bool Ended = false; Reads > 0 && !Ended; --Reads)
            std::printf("read: %s\n", ReadLine(Stream, Deadline, Ended).c_str());
        std::printf("ms: %lld\n", Ms);
    } catch (const ETlsError& Error) {
        std::printf("result: %s\nmessage: %s\nms: %lld\n", KindName(Error.Kind()), Error.what(),
                    static_cast<long long>(Elapsed()));
    } catch (const std::exception& Error) {
        std::printf("result: exception\nmessage: %s\nms: %lld\n", Error.what(),
                    static_cast<long long>(Elapsed()));
    }
    return 0;
}
