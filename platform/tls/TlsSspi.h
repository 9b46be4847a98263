#pragma once
// Windows builds only: the SSPI functions the TLS layer calls (secur32.dll's, looked up when a
// session starts), and a session started over a table of them that the caller hands in. Kept
// apart so that a test can play Schannel's side of the paths Wine's Schannel never takes (TLS
// 1.3 and its tickets, renegotiation, a close half way) with a scripted fake; the certificate is
// still judged by the system's crypt32. The chain's building may be handed in too (GetChain), so
// that a test sees what the chain engine is asked for, which Wine's crypt32 ignores in part.
#define SECURITY_WIN32
#include <windows.h>

#include <wincrypt.h>

#include <security.h>

#include "tls/Tls.h"

namespace Tls {

struct TSspiApi {
    decltype(&AcquireCredentialsHandleA) AcquireCredentials = nullptr;
    decltype(&FreeCredentialsHandle) FreeCredentials = nullptr;
    decltype(&InitializeSecurityContextA) InitializeContext = nullptr;
    decltype(&DeleteSecurityContext) DeleteContext = nullptr;
    decltype(&QueryContextAttributesA) QueryAttributes = nullptr;
    decltype(&FreeContextBuffer) FreeBuffer = nullptr;
    decltype(&EncryptMessage) Encrypt = nullptr;
    decltype(&DecryptMessage) Decrypt = nullptr;
    decltype(&ApplyControlToken) ApplyControl = nullptr;
    // crypt32's, unless set; the policy and the rest of crypt32 are always the system's.
    decltype(&CertGetCertificateChain) GetChain = nullptr;
};

// TTlsStream::Start with Sspi (which must outlive the stream) in place of secur32.dll.
TTlsStream StartWithSspi(const TSspiApi& Sspi, TSocket Connection, const std::string& ServerName,
                         TDeadline Deadline, const THttpTrace& Trace = {});

} // namespace Tls
