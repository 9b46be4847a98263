// The structures the TLS layer hands to secur32 and crypt32 or reads back from them, checked at
// compile time (winapi/Layout.h says why): sizes on x86 and x86-64, and the offsets that move
// between them. The same headers and switches as TlsWindows.cpp, so both see one layout.
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS

#include <windows.h>

#include <subauth.h>
#include <wincrypt.h>

#include <schannel.h>
#include <security.h>

#include "winapi/Layout.h"

// SSPI
KORVAN_SIZE(SecHandle, 8, 16);
KORVAN_SIZE(SecBuffer, 12, 16);
KORVAN_OFFSET(SecBuffer, pvBuffer, 8, 8);
KORVAN_SIZE(SecBufferDesc, 12, 16);
KORVAN_OFFSET(SecBufferDesc, pBuffers, 8, 8);
KORVAN_SIZE(SecPkgContext_StreamSizes, 20, 20);
KORVAN_SIZE(SecPkgContext_ConnectionInfo, 28, 28);
KORVAN_OFFSET(SecPkgContext_ConnectionInfo, aiCipher, 4, 4);
KORVAN_SIZE(SecPkgContext_CipherInfo, 680, 680);
KORVAN_OFFSET(SecPkgContext_CipherInfo, szCipherSuite, 16, 16);

// Schannel's credentials, both forms
KORVAN_SIZE(SCHANNEL_CRED, 56, 80);
KORVAN_OFFSET(SCHANNEL_CRED, paCred, 8, 8);
KORVAN_OFFSET(SCHANNEL_CRED, hRootStore, 12, 16);
KORVAN_OFFSET(SCHANNEL_CRED, aphMappers, 20, 32);
KORVAN_OFFSET(SCHANNEL_CRED, palgSupportedAlgs, 28, 48);
KORVAN_OFFSET(SCHANNEL_CRED, grbitEnabledProtocols, 32, 56);
KORVAN_OFFSET(SCHANNEL_CRED, dwFlags, 48, 72);
KORVAN_SIZE(SCH_CREDENTIALS, 44, 72);
KORVAN_OFFSET(SCH_CREDENTIALS, paCred, 12, 16);
KORVAN_OFFSET(SCH_CREDENTIALS, hRootStore, 16, 24);
KORVAN_OFFSET(SCH_CREDENTIALS, cMappers, 20, 32);
KORVAN_OFFSET(SCH_CREDENTIALS, dwSessionLifespan, 28, 48);
KORVAN_OFFSET(SCH_CREDENTIALS, dwFlags, 32, 52);
KORVAN_OFFSET(SCH_CREDENTIALS, cTlsParameters, 36, 56);
KORVAN_OFFSET(SCH_CREDENTIALS, pTlsParameters, 40, 64);
KORVAN_SIZE(TLS_PARAMETERS, 24, 40);
KORVAN_OFFSET(TLS_PARAMETERS, grbitDisabledProtocols, 8, 16);
KORVAN_OFFSET(TLS_PARAMETERS, pDisabledCrypto, 16, 24);
KORVAN_OFFSET(TLS_PARAMETERS, dwFlags, 20, 32);

// crypt32: the chain's parameters, the policy's, and what we read of a certificate and a chain
KORVAN_SIZE(CERT_USAGE_MATCH, 12, 24);
KORVAN_OFFSET(CERT_USAGE_MATCH, Usage.rgpszUsageIdentifier, 8, 16);
KORVAN_SIZE(CERT_CHAIN_PARA, 52, 96);
KORVAN_OFFSET(CERT_CHAIN_PARA, RequestedUsage, 4, 8);
KORVAN_OFFSET(CERT_CHAIN_PARA, dwUrlRetrievalTimeout, 28, 56);
KORVAN_OFFSET(CERT_CHAIN_PARA, pftCacheResync, 40, 72);
KORVAN_SIZE(SSL_EXTRA_CERT_CHAIN_POLICY_PARA, 16, 24);
KORVAN_OFFSET(SSL_EXTRA_CERT_CHAIN_POLICY_PARA, pwszServerName, 12, 16);
KORVAN_SIZE(CERT_CHAIN_POLICY_PARA, 12, 16);
KORVAN_OFFSET(CERT_CHAIN_POLICY_PARA, pvExtraPolicyPara, 8, 8);
KORVAN_SIZE(CERT_CHAIN_POLICY_STATUS, 20, 24);
KORVAN_OFFSET(CERT_CHAIN_POLICY_STATUS, pvExtraPolicyStatus, 16, 16);
KORVAN_SIZE(CERT_CONTEXT, 20, 40);
KORVAN_OFFSET(CERT_CONTEXT, pbCertEncoded, 4, 8);
KORVAN_OFFSET(CERT_CONTEXT, cbCertEncoded, 8, 16);
KORVAN_OFFSET(CERT_CONTEXT, pCertInfo, 12, 24);
KORVAN_OFFSET(CERT_CONTEXT, hCertStore, 16, 32);
KORVAN_SIZE(CERT_INFO, 112, 208);
KORVAN_OFFSET(CERT_INFO, Issuer, 24, 48);
KORVAN_OFFSET(CERT_INFO, NotBefore, 32, 64);
KORVAN_OFFSET(CERT_INFO, NotAfter, 40, 72);
KORVAN_OFFSET(CERT_INFO, Subject, 48, 80);
KORVAN_SIZE(CERT_NAME_BLOB, 8, 16);
KORVAN_OFFSET(CERT_CHAIN_CONTEXT, TrustStatus, 4, 4);
KORVAN_SIZE(CERT_TRUST_STATUS, 8, 8);
KORVAN_SIZE(FILETIME, 8, 8);
KORVAN_SIZE(SYSTEMTIME, 16, 16);
