// Checking one signed answer as a launcher with a key does before it offers: the parse, the
// range check and OpenSSL's verification (natively; the product uses CNG).
#include <benchmark/benchmark.h>

#include <string>

#include "SignatureVectors.h"
#include "SignedAnswer.h"
#include "crypto/Ecdsa.h"

namespace {

void CheckSignedAnswerWithOpenSsl(benchmark::State& State) {
    TSignatureCheck Result = TSignatureCheck::BadSignature;
    for (auto _ : State) {
        Result = CheckSignedAnswer(Vectors::TestKey, Vectors::URL, Vectors::YesNo, 0,
                                   Crypto::VerifyP256Sha256);
        benchmark::DoNotOptimize(Result);
    }
    if (Result != TSignatureCheck::Valid)
        State.SkipWithError("the vector did not verify");
}

// The worst a launcher pays: four keys carried, the one that signed last, four verifications.
void CheckSignedAnswerLastOfFourKeys(benchmark::State& State) {
    const std::string Other = Vectors::OtherKey;
    const std::string Keys = Other + " " + Other + " " + Other + " " + Vectors::TestKey;
    TSignatureCheck Result = TSignatureCheck::BadSignature;
    for (auto _ : State) {
        Result = CheckSignedAnswer(Keys, Vectors::URL, Vectors::YesNo, 0, Crypto::VerifyP256Sha256);
        benchmark::DoNotOptimize(Result);
    }
    if (Result != TSignatureCheck::Valid)
        State.SkipWithError("the vector did not verify");
}

// The same without the cryptography: what the strict parsing costs on its own.
void ParseSignedAnswerOnly(benchmark::State& State) {
    TSignedAnswer Parsed;
    for (auto _ : State)
        benchmark::DoNotOptimize(ParseSignedAnswer(Vectors::YesNo, Parsed));
}

BENCHMARK(CheckSignedAnswerWithOpenSsl)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(CheckSignedAnswerLastOfFourKeys)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(ParseSignedAnswerOnly)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
