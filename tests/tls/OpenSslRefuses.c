// Preloaded into the native client by the TLS rows that name one: makes the OpenSSL call named
// by KORVAN_OPENSSL_REFUSES fail as it can in the field (a name it will not take, no memory),
// without doing its work, so a row can show that the client then makes no session rather than
// one whose certificate was never matched against the name:
//   set1_host  X509_VERIFY_PARAM_set1_host        sni  SSL_set_tlsext_host_name (SSL_ctrl)
//   set1_ip    X509_VERIFY_PARAM_set1_ip_asc      purpose  X509_VERIFY_PARAM_set_purpose
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

static int Refuses(const char* Call) {
    const char* Named = getenv("KORVAN_OPENSSL_REFUSES");
    return Named && strcmp(Named, Call) == 0;
}

int X509_VERIFY_PARAM_set1_host(X509_VERIFY_PARAM* Param, const char* Name, size_t Length) {
    if (Refuses("set1_host"))
        return 0;
    int (*Real)(X509_VERIFY_PARAM*, const char*, size_t) =
        (int (*)(X509_VERIFY_PARAM*, const char*, size_t))dlsym(RTLD_NEXT, __func__);
    return Real(Param, Name, Length);
}

int X509_VERIFY_PARAM_set1_ip_asc(X509_VERIFY_PARAM* Param, const char* Address) {
    if (Refuses("set1_ip"))
        return 0;
    int (*Real)(X509_VERIFY_PARAM*, const char*) =
        (int (*)(X509_VERIFY_PARAM*, const char*))dlsym(RTLD_NEXT, __func__);
    return Real(Param, Address);
}

int X509_VERIFY_PARAM_set_purpose(X509_VERIFY_PARAM* Param, int Purpose) {
    if (Refuses("purpose"))
        return 0;
    int (*Real)(X509_VERIFY_PARAM*, int) =
        (int (*)(X509_VERIFY_PARAM*, int))dlsym(RTLD_NEXT, __func__);
    return Real(Param, Purpose);
}

long SSL_ctrl(SSL* Ssl, int Command, long Larg, void* Parg) {
    if (Command == SSL_CTRL_SET_TLSEXT_HOSTNAME && Refuses("sni"))
        return 0;
    long (*Real)(SSL*, int, long, void*) =
        (long (*)(SSL*, int, long, void*))dlsym(RTLD_NEXT, __func__);
    return Real(Ssl, Command, Larg, Parg);
}
