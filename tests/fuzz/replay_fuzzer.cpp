// libFuzzer target: the replay-script parser must turn any text into a script within its
// limits or a refusal that names the line, never a crash or a runaway (scripts come with
// bug reports).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sim/Script.h"

namespace {

// How deep the script's repeat blocks nest.
size_t depthOf(const std::vector<engine::sim::Command>& commands) {
    size_t deepest = 0;
    for (const auto& c : commands)
        if (c.kind == engine::sim::Command::Kind::Repeat) deepest = std::max(deepest, 1 + depthOf(c.body));
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace engine::sim;
    ParseError error;
    const auto script = parseScript("f.replay", std::string(reinterpret_cast<const char*>(data), size), &error);
    // Blocks nest at most 64 deep, and every refusal is "NAME:LINE: ...".
    if (!script) {
        if (error.message.rfind("f.replay:", 0) != 0) __builtin_trap();
        return 0;
    }
    if (depthOf(script->commands) > 64) __builtin_trap();
    return 0;
}
