#pragma once
// The process's pseudo-random generator.

#include <cstdint>

// Seeds the generator from the clock.
void Randomize();
// Seeds the generator with a fixed value, for repeatable sequences.
void SetRandSeed(std::uint64_t Seed);
// A uniform draw from 0 to N - 1, without modulo bias; throws std::invalid_argument if N < 1.
int Random(int N);
