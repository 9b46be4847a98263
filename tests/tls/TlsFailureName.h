#pragma once
// The name a TLS failure's kind is reported by in the Windows TLS tests' results (tls-probe's
// output, the scripted SSPI rows' expectations), so both spell it alike.

#include "tls/Tls.h"

inline const char* KindName(TTlsFailure Kind) {
    switch (Kind) {
    case TTlsFailure::NoSession:
        return "NoSession";
    case TTlsFailure::Certificate:
        return "Certificate";
    default:
        return "Other";
    }
}
