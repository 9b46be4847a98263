#include "rtl/Random.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

std::uint64_t State = 0x853c49e6748fea9bULL;

// splitmix64: small, fast, and every seed gives a full-quality sequence.
std::uint64_t Next() {
    std::uint64_t Z = (State += 0x9e3779b97f4a7c15ULL);
    Z = (Z ^ (Z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    Z = (Z ^ (Z >> 27)) * 0x94d049bb133111ebULL;
    return Z ^ (Z >> 31);
}

} // namespace

void Randomize() {
    const auto Wall = std::chrono::system_clock::now().time_since_epoch().count();
    const auto Mono = std::chrono::steady_clock::now().time_since_epoch().count();
    State = static_cast<std::uint64_t>(Wall) ^ (static_cast<std::uint64_t>(Mono) << 17);
    Next();
}

void SetRandSeed(std::uint64_t Seed) {
    State = Seed;
}

int Random(int N) {
    if (N < 1)
        throw std::invalid_argument("Random: the bound must be at least 1, not " +
                                    std::to_string(N));
    const std::uint64_t Bound = static_cast<std::uint64_t>(N);
    // Values below 2^64 mod N would make the low results more likely: draw again.
    const std::uint64_t Reject = (0 - Bound) % Bound;
    std::uint64_t X;
    do
        X = Next();
    while (X < Reject);
    return static_cast<int>(X % Bound);
}
