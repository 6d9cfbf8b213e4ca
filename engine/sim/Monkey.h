// Seeded random play: taps, drags, back keys, waits, trips to the background and
// answers to open alerts, for soak tests. When the game ends (the quit box's yes), it is
// launched again and the run goes on.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace engine::sim {

class Runner;

struct MonkeyReport {
    unsigned long events = 0;
    std::map<std::string, unsigned long> byKind;  // "tap", "drag", ...
    unsigned long relaunches = 0;
};

MonkeyReport runMonkey(Runner& runner, unsigned long events, uint64_t seed);

}  // namespace engine::sim
