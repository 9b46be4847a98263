// cnu-keygen PRIVATE.pem: makes a P-256 key pair for signing update answers. The private key goes
// to PRIVATE.pem (unencrypted PKCS#8 PEM, mode 0600, never over an existing file); standard output
// gets the one line that goes into the form file's cnu object. Exit status 0, 1 on a failure,
// 2 on a usage error.

#include <cstdio>
#include <exception>

#include "SigningKey.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cnu-keygen PRIVATE.pem\n");
        return 2;
    }
    try {
        const TSigningKey Key = TSigningKey::Generate();
        const TP256Pair Public = Key.PublicKey();
        Key.WritePemNew(argv[1]);
        std::printf("CNU_PublicKey = '%s'\n", LowerHex(Public.data(), Public.size()).c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "cnu-keygen: %s\n", Error.what());
        return 1;
    }
}
