// Seedable source of uniform unsigned 32-bit numbers. The same seed gives the same
// sequence on every machine (the simulator's replays rely on it).
#pragma once

#include <cstdint>

namespace engine {

class Random {
public:
    explicit Random(uint64_t seed = 1) { reseed(seed); }
    void reseed(uint64_t seed);
    uint32_t next();
    // Uniform float in [0, 1).
    float nextUnit();
    // Uniform float in [-1, 1], used for the "variance" keys of particle descriptions.
    float nextSigned();

private:
    uint64_t state_[2] = {};
};

// The process-wide source the game draws from (jumps, praise choice, brush rotation).
Random& defaultRandom();

}  // namespace engine
