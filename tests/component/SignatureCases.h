#pragma once
// The one table of signature cases: the committed vectors (signed once with tests/keys), changed
// byte by byte, checked against other queries and other keys, each with its key alone and inside
// lists of keys (CNU_PublicKey carries up to four). The same rows run through the
// check with the system's verifier (OpenSSL natively, CNG under Wine) and through the component's
// offer on the recording fake.

#include <cstdint>
#include <string>
#include <vector>

#include "SignedAnswer.h"

class TCheckNewUpdates;

// The properties the query URL is built from; the defaults give the vectors' URL.
struct TQuerySettings {
    std::string Licence = "public";
    std::string Software = "korvan";
    std::string Server = "updates.korvan.example/checknewupdates.php";
    std::uint32_t Major = 1;
    std::uint32_t Minor = 0;

    void ApplyTo(TCheckNewUpdates& Cnu) const;
};

struct TSignatureRow {
    std::string Name;
    std::string Key; // CNU_PublicKey: one key or a list
    TQuerySettings Query;
    std::string Answer;
    TSignatureCheck Want;
};

// Rows print as their names in test listings.
void PrintTo(const TSignatureRow& Row, std::ostream* Os);

const std::vector<TSignatureRow>& SignatureRows();
