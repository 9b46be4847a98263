// cnu-keygen PRIVATE.pem: makes a P-256 key pair for signing update answers. The private key goes
// to PRIVATE.pem (unencrypted PKCS#8 PEM, mode 0600, never over an existing file); standard output
// gets the one line that goes into the form file's cnu object.
//
// cnu-keygen --next CURRENT.pem NEXT.pem: the same for a new key NEXT.pem kept for later, and the
// line carries CURRENT.pem's public key first, then the new one: CNU_PublicKey = 'current next'.
// CURRENT.pem is only read. Launchers with that line accept answers signed with either key.
//
// Exit status 0, 1 on a failure, 2 on a usage error.

#include <cstdio>
#include <exception>
#include <string>

#include "SigningKey.h"

namespace {

std::string Hex(const TSigningKey& Key) {
    const TP256Pair Public = Key.PublicKey();
    return LowerHex(Public.data(), Public.size());
}

} // namespace

int main(int argc, char** argv) {
    const bool Next = argc == 4 && std::string(argv[1]) == "--next";
    if (argc != 2 && !Next) {
        std::fprintf(stderr, "usage: cnu-keygen PRIVATE.pem\n"
                             "       cnu-keygen --next CURRENT.pem NEXT.pem\n");
        return 2;
    }
    try {
        // The current key is read first: a typo in its name leaves no new key file behind.
        const std::string Current = Next ? Hex(TSigningKey::ReadPem(argv[2])) + " " : "";
        const TSigningKey Key = TSigningKey::Generate();
        Key.WritePemNew(argv[argc - 1]);
        std::printf("CNU_PublicKey = '%s%s'\n", Current.c_str(), Hex(Key).c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "cnu-keygen: %s\n", Error.what());
        return 1;
    }
}
