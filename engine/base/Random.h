// Seedable source of uniform unsigned 32-bit numbers. The same seed gives the same
// sequence on every machine (the simulator's replays rely on it).
#pragma once

#include <cstdint>

namespace engine {

class Random {
public:
    explicit Random(uint64_t seed = 1) { reseed(seed); }
    void reseed(uint64_t seed);
    // Equal sources give equal sequences from here on.
    bool operator==(const Random&) const = default;
    // xoroshiro128**: fast, well tested, and fully specified here so every machine agrees.
    // Inline: particle births draw a score of numbers each.
    uint32_t next() {
        const uint64_t s0 = state_[0];
        uint64_t s1 = state_[1];
        const uint64_t result = rotl(s0 * 5, 7) * 9;
        s1 ^= s0;
        state_[0] = rotl(s0, 24) ^ s1 ^ (s1 << 16);
        state_[1] = rotl(s1, 37);
        return static_cast<uint32_t>(result >> 32);
    }
    // Uniform float in [0, 1).
    float nextUnit() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }
    // Uniform float in [-1, 1], used for the "variance" keys of particle descriptions.
    float nextSigned() { return static_cast<float>(next() >> 8) * (2.0f / 16777215.0f) - 1.0f; }

private:
    static uint64_t rotl(uint64_t v, int k) { return (v << k) | (v >> (64 - k)); }
    uint64_t state_[2] = {};
};

// The process-wide source the game draws from (jumps, praise choice, brush rotation).
Random& defaultRandom();

}  // namespace engine
