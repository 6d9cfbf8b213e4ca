// Seeded random play: taps, drags, back keys, waits, trips to the background and
// answers to open alerts, for soak tests. When the game ends (the quit box's yes), it is
// launched again and the run goes on. The soak is the same play kept inside one scene:
// whenever the game leaves it, it is made again at once and the events go on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace engine {
class Scene;
}

namespace engine::sim {

class Runner;

struct MonkeyReport {
    unsigned long events = 0;
    std::map<std::string, unsigned long> byKind;  // "tap", "drag", ...
    unsigned long relaunches = 0;
};

MonkeyReport runMonkey(Runner& runner, unsigned long events, uint64_t seed);

struct SoakReport : MonkeyReport {
    std::string scene;            // the scene soaked
    unsigned long reentries = 0;  // how often it was made again after the game left it
};

// Soaks the scene running now (by its trace name). `recreate` makes a new scene of that
// name from the saved progress as it stands; it must not return null.
SoakReport runSoak(Runner& runner, unsigned long events, uint64_t seed, const std::function<Scene*()>& recreate);

}  // namespace engine::sim
