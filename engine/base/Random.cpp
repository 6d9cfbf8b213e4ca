#include "engine/base/Random.h"

namespace engine {
namespace {
// splitmix64 spreads any seed (0 included) over the whole state.
uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint64_t rotl(uint64_t v, int k) { return (v << k) | (v >> (64 - k)); }
}  // namespace

void Random::reseed(uint64_t seed) {
    state_[0] = splitmix64(seed);
    state_[1] = splitmix64(seed);
}

// xoroshiro128**: fast, well tested, and fully specified here so every machine agrees.
uint32_t Random::next() {
    const uint64_t s0 = state_[0];
    uint64_t s1 = state_[1];
    const uint64_t result = rotl(s0 * 5, 7) * 9;
    s1 ^= s0;
    state_[0] = rotl(s0, 24) ^ s1 ^ (s1 << 16);
    state_[1] = rotl(s1, 37);
    return static_cast<uint32_t>(result >> 32);
}

float Random::nextUnit() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }

float Random::nextSigned() { return static_cast<float>(next() >> 8) * (2.0f / 16777215.0f) - 1.0f; }

Random& defaultRandom() {
    static Random r;
    return r;
}

}  // namespace engine
