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
}  // namespace

void Random::reseed(uint64_t seed) {
    state_[0] = splitmix64(seed);
    state_[1] = splitmix64(seed);
}

Random& defaultRandom() {
    static Random r;
    return r;
}

}  // namespace engine
